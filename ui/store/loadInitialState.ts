// The store's first state comes from the page database.
export { loadInitialState } from '../db/loadState';
