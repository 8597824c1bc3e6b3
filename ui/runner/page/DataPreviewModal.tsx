import { useState } from 'react';
import { DialogHead, ModalFrame } from '../../shell/primitives';
import { DATA_PREVIEW_PAGE_SIZE, type DataFileParseResult } from '../dataFiles';

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function DataPreviewModal({ result, onClose }: { result: DataFileParseResult; onClose: () => void }) {
  const [page, setPage] = useState(1);
  const pages = Math.max(1, Math.ceil(result.rows.length / DATA_PREVIEW_PAGE_SIZE));
  const start = (page - 1) * DATA_PREVIEW_PAGE_SIZE;
  // Only CSV column-count errors are about a row; they carry its line.
  const flagged = new Set(result.format === 'csv' ? result.errors.map((e) => e.rowIndex) : []);
  const lineOfRow = (index: number) => result.rowLines?.[index] ?? -1;
  return (
    <ModalFrame onClose={onClose}>
      <div className="tv-runner-preview" data-testid="data-preview">
        <DialogHead title="Data Preview" onClose={onClose} />
        <div className="tv-runner-preview-meta" data-testid="data-preview-meta">
          {plural(result.rows.length, 'row')} · {plural(result.headers.length, 'column')}
          {result.errors.length > 0 && <span className="tv-runner-warn"> ⚠ {plural(result.errors.length, 'warning')}</span>}
        </div>
        {result.headers.length === 0 ? (
          <div className="tv-runner-empty">No data to display</div>
        ) : (
          <table className="tv-runner-preview-table">
            <thead>
              <tr>
                <th>#</th>
                {result.headers.map((header) => (
                  <th key={header}>{header}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {result.rows.slice(start, start + DATA_PREVIEW_PAGE_SIZE).map((row, offset) => {
                const index = start + offset;
                const warn = flagged.has(lineOfRow(index));
                return (
                  <tr key={index} className={warn ? 'tv-runner-preview-warn' : undefined}>
                    <td>
                      {index + 1}
                      {warn && ' ⚠'}
                    </td>
                    {result.headers.map((header) => (
                      <td key={header} title={row[header]}>
                        {row[header]}
                      </td>
                    ))}
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
        {pages > 1 && (
          <div className="tv-runner-preview-pages">
            <button type="button" disabled={page === 1} onClick={() => setPage(page - 1)}>
              ‹
            </button>
            Page {page} of {pages}
            <button type="button" disabled={page === pages} onClick={() => setPage(page + 1)}>
              ›
            </button>
          </div>
        )}
      </div>
    </ModalFrame>
  );
}
