import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { req } from '../store/testFixtures';
import { buildPdfReport, formatReportDuration, formatReportSize, pdfReportFileName } from './pdfReport';
import type { CollectionRun } from './types';

const require = createRequire(import.meta.url);
const font = (name: string) => readFileSync(require.resolve(`dejavu-fonts-ttf/ttf/${name}`)).toString('base64');
const fonts = { regular: font('DejaVuSans.ttf'), bold: font('DejaVuSans-Bold.ttf'), oblique: font('DejaVuSans-Oblique.ttf') };

function run(fields: Partial<CollectionRun> = {}): CollectionRun {
  return {
    id: 'r',
    timestamp: new Date('2026-03-04T05:06:07Z'),
    collectionName: 'Пример API',
    environmentName: 'Staging',
    results: [
      {
        requestId: 'a',
        request: req('a', { name: 'Получить' }),
        response: { status: 500, statusText: 'x', headers: {}, body: '', size: 2048, time: 1500 },
        retryCount: 2,
        iterationIndex: 0,
        errorCategory: 'none',
      },
    ],
    options: { delayMs: 0, retryCount: 2, retryDelayMs: 0, stopOnFailure: false },
    status: 'stopped',
    iterationCount: 1,
    ...fields,
  };
}

function poppler(pdf: ArrayBuffer) {
  const dir = mkdtempSync(join(tmpdir(), 'pdf-'));
  try {
    const file = join(dir, 'r.pdf');
    writeFileSync(file, Buffer.from(pdf));
    return {
      text: execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }),
      fonts: execFileSync('pdffonts', [file], { encoding: 'utf8' }),
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('PDF report', () => {
  it('writes any script with the embedded font and no built-in Helvetica', async () => {
    const { text, fonts: listed } = poppler(await buildPdfReport(run(), fonts));
    expect(text).toContain('Пример API');
    expect(text).toContain('↳ Retried 2 time(s)');
    expect(text).toContain('Stopped');
    expect(listed).toMatch(/DejaVuSans.*TrueType.*yes/);
    expect(listed).not.toMatch(/Helvetica/);
  }, 60_000);

  it('says so when nothing ran, and is named by stem and UTC date', async () => {
    expect(poppler(await buildPdfReport(run({ results: [] }), fonts)).text).toContain('No requests executed');
    expect(pdfReportFileName(run({ collectionName: 'My API (v2)' }))).toBe('My_API_v2_2026-03-04.pdf');
  }, 60_000);

  it.each([
    [999, '999ms'],
    [1500, '1.50s'],
    [90000, '1.50m'],
  ])('duration %s', (ms, text) => expect(formatReportDuration(ms)).toBe(text));
  it.each([
    [1023, '1023 B'],
    [2048, '2.00 KB'],
    [3 * 1024 * 1024, '3.00 MB'],
  ])('size %s', (bytes, text) => expect(formatReportSize(bytes)).toBe(text));
});
