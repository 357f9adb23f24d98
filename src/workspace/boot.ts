// The main page's first steps, run before the rest of its code loads: React's task queue, the host bridge, the reads
// of the start-up (launch files, preferences, and the session in the window that restores it), which travel while
// the engine and the window are built, and the window's showing.
import '../common/immediate';
import { currentWindow } from '../common/bridge';
import { installHostBridge } from '../common/bridgeHost';
import { configFiles, readConfigFilesEarly } from '../common/config';
import { startWindowEarly } from './live/earlyWindow';
import { readLaunchFilesEarly } from './open/read';

installHostBridge();
readLaunchFilesEarly();
readConfigFilesEarly(currentWindow().label === 'main' ? [configFiles.settings, configFiles.session] : [configFiles.settings]);
// The window shows itself as saved as soon as the session is in: it is on screen, in the theme's colour, while the
// page builds its first render.
startWindowEarly();
