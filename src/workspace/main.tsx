// Main page entry: the host bridge first, then the page's engine, then the workspace; the window is built hidden and
// the page shows it.
import { createRoot } from 'react-dom/client';
import { installHostBridge } from '../common/bridgeHost';
import { createEngine, EngineContext } from '../render';
import { chartOptions } from '../render/mermaid';
import { tableDialect } from '../render/table';
import { App } from './App';

installHostBridge();
const engine = createEngine({ tableDialect, ...chartOptions });
createRoot(document.getElementById('root')!).render(
  <EngineContext.Provider value={engine}>
    <App />
  </EngineContext.Provider>,
);
