import type { Middleware } from '@reduxjs/toolkit';

/**
 * Exports the workspace into its git repository after changes or on a timer.
 * For now a pass-through: its behaviour comes with git sync.
 */
export const gitAutoExportMiddleware: Middleware = () => (next) => (action) => next(action);
