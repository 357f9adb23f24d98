/** The notices text built from the shipped components. */
export function buildNotices(): string;
/** Where the generated notices live. */
export const noticesPath: string;
