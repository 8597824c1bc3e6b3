import { useEffect, useState, useSyncExternalStore } from 'react';
import { toast } from 'sonner';
import { desktopAPI } from '../bridge/desktopAPI';
import { UpdateController, type UpdateToasts } from './updateController';

const sonnerToasts: UpdateToasts = {
  loading: (text, opts) => void toast.loading(text, opts),
  success: (text, opts) => void toast.success(text, opts),
  error: (text, opts) => void toast.error(text, opts),
  dismiss: (id) => void toast.dismiss(id),
};

/** The update controller for the caller's life, with its listeners registered. */
export function useUpdates(): UpdateController {
  const [controller] = useState(() => new UpdateController(() => desktopAPI(), sonnerToasts));
  useEffect(() => controller.listen(), [controller]);
  useSyncExternalStore(controller.subscribe, controller.getState);
  return controller;
}
