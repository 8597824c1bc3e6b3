import type { NetworkInfo } from '../../store/types';
import { formatHostPort } from '../format';
import { IconNetwork } from '../icons';
import { HoverPopover } from './HoverPopover';

export function InfoRow({ label, value }: { label: string; value?: string | null }) {
  return (
    <div className="tv-resp-info-row">
      <span className="tv-resp-info-label">{label}</span>
      <span className="tv-resp-info-value">{value ? value : '—'}</span>
    </div>
  );
}

export function httpVersionText(protocolVersion: string | null | undefined): string {
  if (!protocolVersion) return '';
  return protocolVersion === 'h2' ? 'HTTP/2' : 'HTTP/1.1';
}

export interface NetworkInfoPanelProps {
  network: NetworkInfo | null | undefined;
  protocolVersion?: string | null;
}

export function NetworkInfoPanel({ network, protocolVersion }: NetworkInfoPanelProps) {
  const local = network?.addresses?.local;
  const remote = network?.addresses?.remote;
  const tls = network?.tls;
  const certificate = tls?.peerCertificate;
  return (
    <HoverPopover
      width={288}
      testId="network-info-popover"
      trigger={
        <button type="button" className="tv-icon-button tv-resp-status-icon" title="Network info" aria-label="Network info" data-testid="network-info-button">
          <IconNetwork size={14} />
        </button>
      }
    >
      <div className="tv-resp-popover-head">Network</div>
      <div data-testid="network-info-panel">
        <InfoRow label="HTTP Version" value={httpVersionText(protocolVersion)} />
        <InfoRow label="Local Address" value={formatHostPort(local?.address, local?.port)} />
        <InfoRow label="Remote Address" value={formatHostPort(remote?.address, remote?.port)} />
        {tls && (
          <>
            <hr className="tv-resp-divider" />
            <InfoRow label="TLS Protocol" value={tls.protocol} />
            <InfoRow label="Cipher" value={tls.cipher?.name} />
          </>
        )}
        {certificate && (
          <>
            <hr className="tv-resp-divider" />
            <InfoRow label="Certificate CN" value={certificate.subject?.commonName} />
            <InfoRow label="Issuer CN" value={certificate.issuer?.commonName} />
            <InfoRow label="Valid Until" value={certificate.validTo} />
          </>
        )}
      </div>
    </HoverPopover>
  );
}
