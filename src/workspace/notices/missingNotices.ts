import { translate } from '../../common/i18n';
import { activeTabOf, type View } from '../model';
import type { Notice } from './notices';

/** The urgent notices of missing documents come first, one per path shown in a view, then the timed ones. */
export function withMissingNotices(views: readonly View[], notices: readonly Notice[]): Notice[] {
  const seen = new Set<string>();
  const missing: Notice[] = [];
  for (const view of views) {
    const tab = activeTabOf(view);
    if (!tab?.missing) continue;
    const key = `${tab.path}\0missing`;
    if (seen.has(key)) continue;
    seen.add(key);
    missing.push({ key, text: translate('file.notFound', { name: tab.name }), temp: false, urgent: true });
  }
  return [...missing, ...notices];
}
