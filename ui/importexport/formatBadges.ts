import { IconOpenApi, IconPostman, IconTerminal, IconTivoro } from '../shell/icons';
import type { ImportFormat } from './detectFormat';

export const importFormatBadges: {
  id: ImportFormat;
  label: string;
  subLabel: string;
  color: string;
  Icon: typeof IconOpenApi;
}[] = [
  { id: 'openapi', label: 'OpenAPI', subLabel: 'v2 · v3', color: '#10b981', Icon: IconOpenApi },
  { id: 'postman', label: 'Postman', subLabel: 'v2.1', color: '#f97316', Icon: IconPostman },
  { id: 'curl', label: 'cURL', subLabel: 'Command', color: '#0ea5e9', Icon: IconTerminal },
  { id: 'tivoro', label: 'Tivoro', subLabel: 'Export', color: 'var(--accent-primary, #2e86ff)', Icon: IconTivoro },
];
