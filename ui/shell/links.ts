// Addresses the page opens in the system browser through open_external; they
// are configured in config/app.json, where the host reads the release-notes one too.
export const DOCS_URL = __APP_LINKS__.docs;
export const DOCS_WELCOME_URL = __APP_LINKS__.docsWelcome;
export const RELEASE_NOTES_URL = __APP_LINKS__.releaseNotes;
export const WEBSITE_URL = __APP_LINKS__.website;
