// Drop overlay page entry: a transparent page over the main window; a click anywhere hides it.
import { invoke } from '../common/bridge';
import { installHostBridge } from '../common/bridgeHost';

installHostBridge();
document.addEventListener('click', () => {
  invoke('hide_drop_overlay').catch((err) => console.error('hide_drop_overlay:', err));
});
