import { memo, useRef, useState, type ChangeEvent, type DragEvent } from 'react';
import { useAppDispatch } from '../store/hooks';
import { setBinaryBody, updateRequestInTab } from '../store/slices/tabsSlice';
import { DROP_AREA_ATTRIBUTE } from './fileDropGuard';

/** The base64 part of a data URL: the text after the first comma, or the whole text without one. */
export function base64FromDataUrl(dataUrl: string): string {
  const comma = dataUrl.indexOf(',');
  return comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
}

export function readFileAsBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(base64FromDataUrl(String(reader.result ?? '')));
    reader.onerror = () => reject(reader.error ?? new Error('Could not read the file'));
    reader.readAsDataURL(file);
  });
}

export interface BinaryFilePickerProps {
  tabId: string;
  fileName?: string;
}

function BinaryFilePickerInner({ tabId, fileName }: BinaryFilePickerProps) {
  const dispatch = useAppDispatch();
  const inputRef = useRef<HTMLInputElement>(null);
  const [dragging, setDragging] = useState(false);

  const take = async (file: File | undefined) => {
    if (!file) return;
    const dataBase64 = await readFileAsBase64(file);
    dispatch(setBinaryBody({ tabId, fileName: file.name, dataBase64 }));
  };

  const onPick = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // The same file chosen again must fire a change next time too.
    event.target.value = '';
    void take(file);
  };

  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    setDragging(true);
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.stopPropagation();
    setDragging(false);
    void take(event.dataTransfer.files?.[0]);
  };

  return (
    <div
      className={`tv-binary-picker${dragging ? ' tv-binary-picker-dragging' : ''}`}
      data-testid="binary-file-picker"
      {...{ [DROP_AREA_ATTRIBUTE]: '' }}
      onDragOver={onDragOver}
      onDragLeave={() => setDragging(false)}
      onDrop={onDrop}
    >
      {fileName ? (
        <div className="tv-binary-file">
          <span className="tv-binary-name" data-testid="binary-file-name">
            {fileName}
          </span>
          <button
            type="button"
            className="tv-icon-button"
            aria-label="Remove file"
            title="Remove file"
            onClick={() => dispatch(updateRequestInTab({ tabId, changes: { body: { type: 'binary' } } }))}
          >
            ×
          </button>
        </div>
      ) : (
        <span className="tv-muted">No file selected</span>
      )}
      <button type="button" className="tv-button" data-testid="binary-select-button" onClick={() => inputRef.current?.click()}>
        {fileName ? 'Change' : 'Select File'}
      </button>
      <input ref={inputRef} type="file" className="tv-visually-hidden" data-testid="binary-file-input" tabIndex={-1} onChange={onPick} />
    </div>
  );
}

export const BinaryFilePicker = memo(BinaryFilePickerInner);
