// The PDF run report. Text is set in DejaVu Sans, embedded, so names in any
// script (and the "↳" of retried rows) print; the fonts load only on export.
import type { jsPDF } from 'jspdf';
import { isSuccessStatus, summarizeRun } from './results';
import { reportFileStem } from './reports';
import type { CollectionRun } from './types';

type Rgb = [number, number, number];

export const PDF_REPORT_STYLE = {
  pageWidth: 210,
  pageHeight: 297,
  margin: 20,
  lineHeight: 7,
  contentWidth: 170,
  colors: {
    header: [41, 98, 255] as Rgb,
    success: [34, 197, 94] as Rgb,
    fail: [239, 68, 68] as Rgb,
    text: [31, 41, 55] as Rgb,
    lightGray: [156, 163, 175] as Rgb,
  },
} as const;

export interface PdfFonts {
  regular: string;
  bold: string;
  oblique: string;
}

const FAMILY = 'DejaVuSans';

export function formatReportDuration(ms: number): string {
  if (ms < 1000) return `${ms}ms`;
  if (ms < 60000) return `${(ms / 1000).toFixed(2)}s`;
  return `${(ms / 60000).toFixed(2)}m`;
}

export function formatReportSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(2)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(2)} MB`;
}

/** Drops characters from the end until the text with "..." fits the width. */
export function fitText(doc: Pick<jsPDF, 'getTextWidth'>, text: string, maxWidth: number): string {
  if (doc.getTextWidth(text) <= maxWidth) return text;
  let cut = [...text];
  while (cut.length > 0 && doc.getTextWidth(`${cut.join('')}...`) > maxWidth) cut = cut.slice(0, -1);
  return `${cut.join('')}...`;
}

export function pdfReportFileName(run: CollectionRun): string {
  return `${reportFileStem(run.collectionName)}_${run.timestamp.toISOString().slice(0, 10)}.pdf`;
}

export async function buildPdfReport(run: CollectionRun, fonts: PdfFonts): Promise<ArrayBuffer> {
  const { jsPDF: PDF } = await import('jspdf');
  // Only the embedded fonts: the built-in ones would be listed though never used.
  const doc = new PDF({ unit: 'mm', format: 'a4', orientation: 'portrait', putOnlyUsedFonts: true });
  doc.addFileToVFS(`${FAMILY}.ttf`, fonts.regular);
  doc.addFont(`${FAMILY}.ttf`, FAMILY, 'normal');
  doc.addFileToVFS(`${FAMILY}-Bold.ttf`, fonts.bold);
  doc.addFont(`${FAMILY}-Bold.ttf`, FAMILY, 'bold');
  doc.addFileToVFS(`${FAMILY}-Oblique.ttf`, fonts.oblique);
  doc.addFont(`${FAMILY}-Oblique.ttf`, FAMILY, 'italic');

  const { margin, lineHeight: line, contentWidth, pageHeight, colors } = PDF_REPORT_STYLE;
  let y = margin;
  const font = (style: 'normal' | 'bold' | 'italic', size: number, color: Rgb = colors.text) => {
    doc.setFont(FAMILY, style);
    doc.setFontSize(size);
    doc.setTextColor(...color);
  };
  const separator = () => {
    doc.setDrawColor(...colors.lightGray);
    doc.line(margin, y, margin + contentWidth, y);
    y += 5;
  };
  const pageCheck = (need: number) => {
    if (y + need > pageHeight - margin) {
      doc.addPage();
      y = margin;
    }
  };

  font('bold', 20, colors.header);
  doc.text('Collection Run Report', margin, y);
  y += 2 * line;

  const status = run.status ?? 'completed';
  const labels: Array<[string, string, Rgb?]> = [
    ['Collection:', run.collectionName],
    ['Environment:', run.environmentName],
    ['Date:', run.timestamp.toLocaleString()],
    ['Status:', status[0]!.toUpperCase() + status.slice(1), status === 'stopped' ? colors.fail : colors.success],
  ];
  for (const [label, value, color] of labels) {
    font('bold', 12);
    doc.text(label, margin, y);
    font('normal', 12, color ?? colors.text);
    doc.text(value, margin + 30, y);
    y += line;
  }
  y += 1.5 * line;

  const { delayMs, retryCount, retryDelayMs, stopOnFailure } = run.options;
  if (delayMs > 0 || retryCount > 0 || stopOnFailure) {
    font('bold', 14);
    doc.text('Configuration', margin, y);
    y += line;
    font('normal', 10, colors.lightGray);
    const lines = [
      ...(delayMs > 0 ? [`• Delay between requests: ${delayMs}ms`] : []),
      ...(retryCount > 0 ? [`• Retry failed requests: ${retryCount} times (delay: ${retryDelayMs || 1000}ms)`] : []),
      ...(stopOnFailure ? ['• Stop on first failure: enabled'] : []),
    ];
    for (const text of lines) {
      doc.text(text, margin + 5, y);
      y += 0.8 * line;
    }
    y += 0.5 * line;
  }
  separator();

  const summary = summarizeRun(run.results);
  font('bold', 14);
  doc.text('Summary', margin, y);
  y += 1.2 * line;
  const columns: Array<[string, string, Rgb]> = [
    ['Total', String(summary.totalRequests), colors.text],
    ['Passed', String(summary.successCount), colors.success],
    ['Failed', String(summary.failCount), colors.fail],
    ['Total Time', formatReportDuration(summary.totalTime), colors.text],
  ];
  columns.forEach(([label, value, color], index) => {
    const x = margin + index * (contentWidth / 4);
    font('bold', 11);
    doc.text(label, x, y);
    font('normal', 11, color);
    doc.text(value, x, y + 0.7 * line);
  });
  y += 2 * line;
  font('normal', 10, colors.lightGray);
  doc.text(`Total response size: ${formatReportSize(summary.totalSize)}`, margin, y);
  y += 1.5 * line;
  separator();

  font('bold', 14);
  doc.text('Request Results', margin, y);
  y += 1.5 * line;

  if (run.results.length === 0) {
    font('italic', 10, colors.lightGray);
    doc.text('No requests executed', margin, y);
    y += line;
  } else {
    font('bold', 9);
    doc.setFillColor(240, 240, 240);
    doc.rect(margin, y - 4, contentWidth, line, 'F');
    const header: Array<[string, number]> = [['#', 2], ['Method', 10], ['Request Name', 25], ['Status', 95], ['Time', 115], ['Size', 140]];
    for (const [text, offset] of header) doc.text(text, margin + offset, y);
    y += line;
    run.results.forEach((result, index) => {
      pageCheck(1.5 * line);
      const tone = isSuccessStatus(result.response.status) ? colors.success : colors.fail;
      font('normal', 9, colors.lightGray);
      doc.text(String(index + 1), margin + 2, y);
      font('bold', 9, tone);
      doc.text((result.request?.method ?? 'GET').toUpperCase(), margin + 10, y);
      font('normal', 9);
      doc.text(fitText(doc, result.request?.name || result.requestId, 65), margin + 25, y);
      font('normal', 9, tone);
      doc.text(String(result.response.status), margin + 95, y);
      font('normal', 9);
      doc.text(formatReportDuration(Number(result.response.time) || 0), margin + 115, y);
      doc.text(formatReportSize(Number(result.response.size) || 0), margin + 140, y);
      y += line;
      if (result.retryCount > 0) {
        font('normal', 8, colors.lightGray);
        doc.text(`  ↳ Retried ${result.retryCount} time(s)`, margin + 10, y);
        y += 0.7 * line;
      }
    });
  }

  y += line;
  pageCheck(2 * line);
  separator();
  font('normal', 8, colors.lightGray);
  doc.text(`Generated by Tivoro API Client on ${new Date().toLocaleString()}`, margin, y);
  return doc.output('arraybuffer');
}
