// Addresses the page opens in the system browser through open_external.
export const DOCS_URL = 'https://tivoro.app/docs';
export const DOCS_WELCOME_URL = 'https://tivoro.app/docs/welcome';
export const RELEASE_NOTES_URL = 'https://tivoro.app/releases';
export const WEBSITE_URL = 'https://tivoro.app';
