// Main page entry: installs the host bridge, renders the workspace and shows the window (built hidden).
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { currentWindow, invoke, listen } from '../common/bridge';
import { installHostBridge } from '../common/bridge-host';

function Workspace() {
  const [files, setFiles] = useState<string[]>([]);

  useEffect(() => {
    let live = true;
    const add = (paths: string[]) => {
      if (live) setFiles((have) => [...have, ...paths]);
    };
    const unlisten = listen<string[]>('open-files', (paths) => add(Array.isArray(paths) ? paths : []));
    invoke<string[]>('take_launch_files').then(add, (err) => console.error('take_launch_files:', err));
    return () => {
      live = false;
      void unlisten.then((off) => off(), () => undefined);
    };
  }, []);

  return (
    <main className="p-4">
      <ul>
        {files.map((path, i) => (
          <li key={`${i}:${path}`}>{path.split('/').pop()}</li>
        ))}
      </ul>
    </main>
  );
}

installHostBridge();
createRoot(document.getElementById('root')!).render(<Workspace />);
const win = currentWindow();
win.show().then(() => win.setFocus()).catch((err) => console.error('show window:', err));
