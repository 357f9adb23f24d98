// The main page's first steps, run before the rest of its code loads: React's task queue, the host bridge, then the
// reads of the start-up (launch files, preferences, and the session in the window that restores it), which travel
// while the engine and the window are built.
import '../common/immediate';
import { currentWindow } from '../common/bridge';
import { installHostBridge } from '../common/bridgeHost';
import { configFiles, readConfigFilesEarly } from '../common/config';
import { readLaunchFilesEarly } from './open/read';

installHostBridge();
readLaunchFilesEarly();
readConfigFilesEarly(currentWindow().label === 'main' ? [configFiles.settings, configFiles.session] : [configFiles.settings]);
