// Saving a run report through the host's save dialog.
import { toast } from 'sonner';
import { desktopAPI } from '../bridge/desktopAPI';
import { buildHtmlReport, buildJUnitReport, htmlReportFileName, junitReportFileName } from './reports';
import type { CollectionRun } from './types';

export type ReportFormat = 'pdf' | 'html' | 'junit';

export const REPORT_FORMATS: ReadonlyArray<{ id: ReportFormat; label: string }> = [
  { id: 'pdf', label: 'Export as PDF' },
  { id: 'html', label: 'Export as HTML' },
  { id: 'junit', label: 'Export as JUnit XML' },
];

interface SaveAnswer {
  success?: boolean;
  canceled?: boolean;
  error?: string;
  filePath?: string | null;
}

const EXPORTED: Record<ReportFormat, string> = {
  pdf: 'Run report exported as PDF',
  html: 'Run report exported as HTML',
  junit: 'Run report exported as JUnit XML',
};

async function saveOptions(run: CollectionRun, format: ReportFormat) {
  if (format === 'html') {
    return { content: buildHtmlReport(run), defaultPath: htmlReportFileName(run.collectionName), filters: [{ name: 'HTML Files', extensions: ['html'] }] };
  }
  if (format === 'junit') {
    return { content: buildJUnitReport(run), defaultPath: junitReportFileName(run.collectionName), filters: [{ name: 'XML Files', extensions: ['xml'] }] };
  }
  // The writer and its fonts are large: they load on the first PDF export.
  const [{ buildPdfReport, pdfReportFileName }, { loadPdfFonts, base64OfBytes }] = await Promise.all([import('./pdfReport'), import('./pdfFonts')]);
  const pdf = await buildPdfReport(run, await loadPdfFonts());
  return {
    content: base64OfBytes(new Uint8Array(pdf)),
    defaultPath: pdfReportFileName(run),
    filters: [{ name: 'PDF Files', extensions: ['pdf'] }],
    isBase64: true,
  };
}

export async function exportRunReport(run: CollectionRun, format: ReportFormat): Promise<void> {
  try {
    const answer = (await desktopAPI().saveFile(await saveOptions(run, format))) as SaveAnswer | undefined;
    if (answer?.success) {
      toast.success(EXPORTED[format]);
      return;
    }
    if (answer?.canceled) return;
    throw new Error(answer?.error ?? 'save failed');
  } catch (error) {
    console.error('Failed to export run:', error);
    toast.error('Failed to export run report');
  }
}
