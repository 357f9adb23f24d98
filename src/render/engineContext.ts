/** The page's engine, handed to the components that render documents. */
import { createContext, useContext } from 'react';
import type { Engine } from './pipeline';

export const EngineContext = createContext<Engine | null>(null);

/** The engine the page provides; a page that renders documents provides one around its root. */
export function useEngine(): Engine {
  const engine = useContext(EngineContext);
  if (!engine) throw new Error('no engine provided');
  return engine;
}
