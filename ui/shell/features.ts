// Build-time switches of the page; both are on in the shipped build.
export const SHOW_GIT_SYNC = true;
export const SHOW_DATA_SECTION = true;
