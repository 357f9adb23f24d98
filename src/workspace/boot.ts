// The main page's first steps, run before the rest of its code loads: React's task queue, the host bridge, then the
// launch files' reads, which travel while the engine and the window are built.
import '../common/immediate';
import { installHostBridge } from '../common/bridgeHost';
import { readLaunchFilesEarly } from './open/read';

installHostBridge();
readLaunchFilesEarly();
