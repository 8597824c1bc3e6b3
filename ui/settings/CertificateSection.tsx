import { desktopAPI } from '../bridge/desktopAPI';
import { PasswordInput } from '../editor/PasswordInput';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { setClientCertificates, setSslVerificationEnabled } from '../store/slices/settingsSlice';
import type { ClientCertificate } from '../store/types';
import { CERTIFICATE_FILE_FIELDS, hostFieldProblem, newClientCertificate, pickedPath } from './certificates';
import { SettingRow, Toggle } from './SettingRow';

const HOST_HELP =
  'Each certificate is offered to the servers of its host: an exact host name such as api.example.com, which also covers its subdomains (v2.api.example.com). Wildcards and ports are not part of it.';
const FILES_NOTE = 'Use either cert + key files or a PFX file. If both are provided, the cert + key pair is used.';

export function CertificateSettingsSection() {
  const dispatch = useAppDispatch();
  const verify = useAppSelector((s) => s.settings.sslVerificationEnabled) !== false;
  const certificates = useAppSelector((s) => s.settings.clientCertificates) ?? [];
  const store = (next: ClientCertificate[]) => dispatch(setClientCertificates(next));
  const update = (id: string, patch: Partial<ClientCertificate>) => store(certificates.map((c) => (c.id === id ? { ...c, ...patch } : c)));

  const browse = async (id: string, field: (typeof CERTIFICATE_FILE_FIELDS)[number]) => {
    try {
      const path = pickedPath(await desktopAPI()?.selectFile({ title: field.title, filters: field.filters }));
      if (path) update(id, { [field.field]: path });
    } catch {
      // The dialog failed: the field stays as it was.
    }
  };

  return (
    <div className="tv-settings-rows">
      <SettingRow title="SSL certificate verification">
        <Toggle label="Enable SSL certificate verification" checked={verify} onChange={(v) => dispatch(setSslVerificationEnabled(v))} />
      </SettingRow>
      <SettingRow title="Client certificates" help={HOST_HELP}>
        <button type="button" className="tv-button" onClick={() => store([...certificates, newClientCertificate()])}>
          Add certificate
        </button>
      </SettingRow>
      {certificates.length === 0 && <p className="tv-setting-help">No client certificates configured.</p>}
      {certificates.map((cert) => {
        const problem = hostFieldProblem(cert.domain ?? '');
        return (
          <div key={cert.id} className="tv-cert-card" data-testid="certificate-card">
            <div className="tv-cert-head">
              <span className="tv-setting-title">Domain mapping</span>
              <label className="tv-check">
                <input
                  type="checkbox"
                  aria-label={`Enable certificate for ${cert.domain || 'domain mapping'}`}
                  checked={cert.enabled}
                  onChange={(event) => update(cert.id, { enabled: event.target.checked })}
                />
                Enabled
              </label>
              <span className="tv-dialog-actions-fill" />
              <button type="button" className="tv-button tv-button-danger" onClick={() => store(certificates.filter((c) => c.id !== cert.id))}>
                Remove
              </button>
            </div>
            <label className="tv-cert-field">
              <span>Host (required)</span>
              <input
                className={problem ? 'tv-input tv-input-invalid' : 'tv-input'}
                aria-label="Host (required)"
                aria-invalid={!!problem}
                placeholder="api.example.com"
                value={cert.domain ?? ''}
                onChange={(event) => update(cert.id, { domain: event.target.value })}
              />
            </label>
            {problem && <p className="tv-cert-problem">{problem}</p>}
            {CERTIFICATE_FILE_FIELDS.map((field) => (
              <div key={field.field} className="tv-cert-field">
                <span>{field.label}</span>
                <div className="tv-cert-file">
                  <input
                    className="tv-input"
                    aria-label={field.label}
                    placeholder={field.placeholder}
                    value={cert[field.field] ?? ''}
                    onChange={(event) => update(cert.id, { [field.field]: event.target.value })}
                  />
                  <button type="button" className="tv-button" aria-label={`Browse for ${field.label}`} onClick={() => void browse(cert.id, field)}>
                    Browse
                  </button>
                </div>
              </div>
            ))}
            <div className="tv-cert-field">
              <span>Passphrase</span>
              <PasswordInput
                value={cert.passphrase ?? ''}
                placeholder="Certificate passphrase (optional)"
                ariaLabel={`Passphrase for certificate ${cert.domain || cert.id}`}
                onChange={(value) => update(cert.id, { passphrase: value })}
              />
            </div>
            <p className="tv-setting-help">{FILES_NOTE}</p>
          </div>
        );
      })}
    </div>
  );
}
