// Saves the store to the page database after changes.
export { persistenceMiddleware } from '../../db/persistenceMiddleware';
