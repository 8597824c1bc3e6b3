import { useMemo, useRef } from 'react';
import { toast } from 'sonner';
import { CodeEditor } from '../editor/CodeEditor';
import { CustomSelect } from '../shell/primitives/CustomSelect';
import { IconDownload } from '../shell/icons';
import { bodyToBytes, bytesAsText, type ByteViewMode } from './bytes';
import { IconPreview } from './icons';
import { downloadBase64File } from './responseUtils';

export type MediaBarKind = 'pdf' | 'image' | 'binary';

const BYTE_MODES = [
  { id: 'raw', label: 'Raw' },
  { id: 'hex', label: 'Hex' },
  { id: 'base64', label: 'Base64' },
];

export interface MediaBodyViewProps {
  mode: string;
  onChangeMode: (mode: string) => void;
  base64Data?: string | null;
  contentType?: string;
  mediaKind?: MediaBarKind | string;
}

/** The bar over an image, PDF or binary body: byte view choice, preview and download. */
export function MediaBodyView({ mode, onChangeMode, base64Data, contentType = 'application/pdf', mediaKind = 'pdf' }: MediaBodyViewProps) {
  // While previewing, the select shows the byte view chosen last.
  const lastByteMode = useRef(mediaKind === 'binary' ? 'hex' : 'raw');
  if (mode !== 'preview' && BYTE_MODES.some((m) => m.id === mode)) lastByteMode.current = mode;
  const shown = mode === 'preview' ? lastByteMode.current : mode;
  const noun = mediaKind === 'pdf' ? 'PDF' : mediaKind === 'image' ? 'Image' : 'File';

  const download = async () => {
    if (!base64Data) return;
    try {
      const answer = await downloadBase64File({ base64: base64Data, contentType });
      if (answer?.success) toast.success(`File saved to ${answer.filePath}`, { duration: 3000 });
      else if (answer?.error) toast.error(`Failed to save: ${answer.error}`, { duration: 5000 });
      else toast('Save canceled');
    } catch {
      toast.error('Failed to save file', { duration: 5000 });
    }
  };

  return (
    <div className="tv-resp-media-bar" data-testid="media-bar">
      <CustomSelect items={BYTE_MODES} value={shown} placeholder="Raw" align="start" onChange={(id) => id && onChangeMode(id)} />
      {mediaKind !== 'binary' && (
        <button
          type="button"
          className={mode === 'preview' ? 'tv-resp-tool tv-resp-toggle-on' : 'tv-resp-tool'}
          title={`Preview ${noun}`}
          onClick={() => onChangeMode('preview')}
        >
          <IconPreview size={13} /> Preview
        </button>
      )}
      <button type="button" className="tv-resp-tool" title={`Download ${noun}`} disabled={!base64Data} onClick={() => void download()}>
        <IconDownload size={13} /> Download
      </button>
    </div>
  );
}

export function dataUrl(contentType: string, base64: string): string {
  return `data:${contentType};base64,${base64}`;
}

/** False only where the web view says it cannot show PDFs (a frame would then start a download instead). */
export function canShowPdf(nav: { pdfViewerEnabled?: boolean } | undefined = typeof navigator === 'undefined' ? undefined : navigator): boolean {
  return nav?.pdfViewerEnabled !== false;
}

export const PDF_UNAVAILABLE_NOTE = 'PDF preview is not available here. Use Download to open the file.';

export function PdfPreview({ base64Data, contentType = 'application/pdf', className }: { base64Data?: string | null; contentType?: string; className?: string }) {
  if (!base64Data) return <div className="tv-resp-empty-note">No PDF content</div>;
  if (!canShowPdf()) return <div className="tv-resp-empty-note" data-testid="pdf-unavailable">{PDF_UNAVAILABLE_NOTE}</div>;
  return (
    <iframe
      title="PDF"
      className={['tv-resp-pdf', className].filter(Boolean).join(' ')}
      data-testid="pdf-preview"
      src={`${dataUrl(contentType, base64Data)}#toolbar=0&navpanes=0&scrollbar=0`}
    />
  );
}

/** Raw (Latin-1), Hex or Base64 of a body's bytes in a read-only editor. */
export function ByteView({ source, mode }: { source: unknown; mode: ByteViewMode }) {
  const bytes = useMemo(() => bodyToBytes(source), [source]);
  const text = useMemo(() => (bytes ? bytesAsText(bytes, mode) : ''), [bytes, mode]);
  if (!bytes) return <div className="tv-resp-empty-note" data-testid="byte-view" data-mode={mode}>No content</div>;
  return (
    <div className="tv-resp-byte-view" data-testid="byte-view" data-mode={mode}>
      <CodeEditor value={text} readOnly wrap language="text" testId="byte-view-editor" ariaLabel={`Response bytes (${mode})`} />
    </div>
  );
}
