import { useMemo } from 'react';
import type { ResponseHeaders } from '../../store/types';
import { responseCookieRows } from './headerText';

const yesNo = (flag: boolean) => (flag ? 'Yes' : 'No');

/** The cookies tab: one row per Set-Cookie value of the response. */
export function CookiesTable({ headers }: { headers: ResponseHeaders | null | undefined }) {
  // Max-Age counts from when this response was first shown.
  const rows = useMemo(() => responseCookieRows(headers, Date.now()), [headers]);
  if (rows.length === 0) return <div className="tv-resp-empty-note">No cookies received in this response.</div>;
  return (
    <table className="tv-resp-table" data-testid="cookies-table">
      <thead>
        <tr>
          <th>Name</th>
          <th>Value</th>
          <th>Domain</th>
          <th>Path</th>
          <th>Expires</th>
          <th>HttpOnly</th>
          <th>Secure</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row, index) => (
          <tr key={index}>
            <td>{row.name}</td>
            <td className="tv-resp-cell-wrap">{row.value}</td>
            <td>{row.domain}</td>
            <td>{row.path}</td>
            <td>{row.expires || 'Session'}</td>
            <td>{yesNo(row.httpOnly)}</td>
            <td>{yesNo(row.secure)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
