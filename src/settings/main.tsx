// Settings page entry: installs the host bridge and renders the settings window.
import { useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { currentWindow, listen } from '../common/bridge';
import { installHostBridge } from '../common/bridgeHost';

function closeWindow(): void {
  currentWindow().destroy().catch((err) => console.error('close settings:', err));
}

function Settings() {
  useEffect(() => {
    const unlisten = listen('settings-close-request', closeWindow);
    return () => void unlisten.then((off) => off(), () => undefined);
  }, []);

  return (
    <main className="p-4">
      <button type="button" onClick={closeWindow}>
        ×
      </button>
    </main>
  );
}

installHostBridge();
createRoot(document.getElementById('root')!).render(<Settings />);
