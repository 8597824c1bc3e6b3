import type { Middleware } from '@reduxjs/toolkit';

/**
 * Saves the store to the page database after changes. For now a pass-through:
 * its behaviour comes with local persistence.
 */
export const persistenceMiddleware: Middleware = () => (next) => (action) => next(action);
