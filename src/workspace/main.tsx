// Main page entry: the host bridge first, then the workspace; the window is built hidden and the page shows it.
import { createRoot } from 'react-dom/client';
import { installHostBridge } from '../common/bridge-host';
import { App } from './App';

installHostBridge();
createRoot(document.getElementById('root')!).render(<App />);
