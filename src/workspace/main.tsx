// Main page entry: the host bridge and the start-up's reads first (`boot`, before the rest loads), then the page's
// engine, then the workspace; the window is built hidden and the page shows it.
import './boot';
import { createRoot } from 'react-dom/client';
import { createEngine, EngineContext } from '../render';
import { chartOptions } from '../render/mermaid';
import { tableDialect } from '../render/table';
import { earlyConfigSettled } from '../common/config';
import { App } from './App';
import { earlyReadsSettled } from './open/read';

/** The longest the first render waits for the launch files' texts and the configuration files asked for ahead. */
const FIRST_RENDER_WAIT_MS = 200;

const engine = createEngine({ tableDialect, ...chartOptions });
// The window is hidden until the start-up shows it: the first render lets the start-up's reads finish first.
void earlyReadsSettled(FIRST_RENDER_WAIT_MS, earlyConfigSettled()).then(() =>
  createRoot(document.getElementById('root')!).render(
    <EngineContext.Provider value={engine}>
      <App />
    </EngineContext.Provider>,
  ),
);
