/** The two long texts the About page opens: the licence agreement and the notices of the libraries used. */
import type { I18nKey } from '../common/i18n';
import licenseText from './LICENSE.txt?raw';
import noticesText from './THIRD_PARTY_NOTICES.txt?raw';

/** Line endings as Git may have written them on another system: the views split at line feeds. */
const unix = (text: string): string => text.replace(/\r\n?/g, '\n').replace(/\n$/, '');

export const LICENSE_TEXT = unix(licenseText);
export const THIRD_PARTY_NOTICES = unix(noticesText);

export type LegalKind = 'license' | 'thirdParty';

export const LEGAL_TEXTS: Readonly<Record<LegalKind, { title: I18nKey; text: string }>> = {
  license: { title: 'set.license', text: LICENSE_TEXT },
  thirdParty: { title: 'set.thirdParty', text: THIRD_PARTY_NOTICES },
};
