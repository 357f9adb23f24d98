// Settings page entry: installs the host bridge and renders the settings window.
import '../common/immediate';
import { createRoot } from 'react-dom/client';
import { installHostBridge } from '../common/bridgeHost';
import { SettingsApp } from './SettingsApp';
import { createSettingsStore } from './settingsStore';

installHostBridge();
createRoot(document.getElementById('root')!).render(<SettingsApp store={createSettingsStore()} />);
