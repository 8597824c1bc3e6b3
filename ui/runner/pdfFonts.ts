// The report fonts, fetched from the page's own assets on the first PDF export.
import boldUrl from 'dejavu-fonts-ttf/ttf/DejaVuSans-Bold.ttf?url';
import obliqueUrl from 'dejavu-fonts-ttf/ttf/DejaVuSans-Oblique.ttf?url';
import regularUrl from 'dejavu-fonts-ttf/ttf/DejaVuSans.ttf?url';
import type { PdfFonts } from './pdfReport';

let loading: Promise<PdfFonts> | null = null;

export function base64OfBytes(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

async function fetchBase64(url: string): Promise<string> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`font ${url}: ${response.status}`);
  return base64OfBytes(new Uint8Array(await response.arrayBuffer()));
}

export function loadPdfFonts(): Promise<PdfFonts> {
  loading ??= Promise.all([fetchBase64(regularUrl), fetchBase64(boldUrl), fetchBase64(obliqueUrl)]).then(
    ([regular, bold, oblique]) => ({ regular, bold, oblique }),
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}
