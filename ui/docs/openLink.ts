import { toast } from 'sonner';
import { desktopAPI } from '../bridge/desktopAPI';

/**
 * Opens a description's link in the system browser. The view itself never
 * navigates: a relative or odd link would replace the whole page.
 */
export async function openDescriptionLink(href: string): Promise<void> {
  const target = href.trim();
  if (target.startsWith('#') || target === '') return;
  try {
    const answer = (await desktopAPI()?.openExternal(target)) as { ok?: boolean; error?: string } | undefined;
    if (answer && answer.ok === false) toast.error(answer.error || 'Could not open the link.');
  } catch (error) {
    toast.error(error instanceof Error ? error.message : String(error || 'Could not open the link.'));
  }
}
