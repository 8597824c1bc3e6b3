import type { ClientCertificate } from '../store/types';

export function newClientCertificate(now: number = Date.now()): ClientCertificate {
  const random = Math.random().toString(36).slice(2, 8).padEnd(6, '0');
  return { id: `cert_${now}_${random}`, domain: '', certPath: '', keyPath: '', pfxPath: '', caPath: '', passphrase: '', enabled: true };
}

type FileField = 'certPath' | 'keyPath' | 'pfxPath' | 'caPath';

export const CERTIFICATE_FILE_FIELDS: readonly {
  field: FileField;
  label: string;
  placeholder: string;
  title: string;
  filters: { name: string; extensions: string[] }[];
}[] = [
  {
    field: 'certPath',
    label: 'Client certificate',
    placeholder: 'File path (.crt/.pem)',
    title: 'Select client certificate file',
    filters: [{ name: 'Certificate Files', extensions: ['pem', 'crt', 'cer'] }, { name: 'All Files', extensions: ['*'] }],
  },
  {
    field: 'keyPath',
    label: 'Client key',
    placeholder: 'File path (.key/.pem)',
    title: 'Select client key file',
    filters: [{ name: 'Key Files', extensions: ['key', 'pem'] }, { name: 'All Files', extensions: ['*'] }],
  },
  {
    field: 'pfxPath',
    label: 'PFX / PKCS#12',
    placeholder: 'File path (.p12/.pfx)',
    title: 'Select PFX/PKCS#12 file',
    filters: [{ name: 'PFX Files', extensions: ['p12', 'pfx'] }, { name: 'All Files', extensions: ['*'] }],
  },
  {
    field: 'caPath',
    label: 'CA bundle (optional)',
    placeholder: 'File path (.pem/.crt)',
    title: 'Select CA bundle file',
    filters: [{ name: 'CA/Certificate Files', extensions: ['pem', 'crt', 'cer'] }, { name: 'All Files', extensions: ['*'] }],
  },
];

/**
 * What the host field accepts: an exact host, or a domain that also matches
 * its subdomains at a label boundary. Wildcards and ports are not forms of it.
 */
export function hostFieldProblem(domain: string): string | null {
  const value = domain.trim();
  if (value === '') return 'Required: without a host this certificate is sent to no server.';
  if (value.includes('*')) return 'Wildcards are not needed: a domain already covers its subdomains. Remove the "*".';
  if (value.includes(':')) return 'Ports are not matched: enter the host name only.';
  if (/[\s/]/.test(value)) return 'Enter a host name only, without a scheme or path.';
  return null;
}

/** The picker's answer as a path, or null for a cancel, a failure or a bad answer. */
export function pickedPath(answer: unknown): string | null {
  if (!answer || typeof answer !== 'object') return null;
  const a = answer as { canceled?: boolean; cancelled?: boolean; filePath?: unknown };
  if (a.canceled || a.cancelled) return null;
  return typeof a.filePath === 'string' && a.filePath !== '' ? a.filePath : null;
}
