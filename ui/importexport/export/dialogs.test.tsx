import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

// Real validators, interpreters and editors: slow on a loaded machine, not a hang.
vi.setConfig({ testTimeout: 60_000 });
import { toast } from 'sonner';
import { installDomStubs, renderWithStore } from '../../shell/app/testSupport';
import { DEFAULT_SETTINGS } from '../../store/defaults';
import { coll, req } from '../../store/testFixtures';
import { CodeSnippetDialog } from '../snippets/CodeSnippetDialog';
import { GenerateSpecificationDialog } from './GenerateSpecificationDialog';

vi.mock('sonner', () => {
  const toast = Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() });
  return { toast, Toaster: () => null };
});
const saveFile = vi.fn();
vi.mock('../../bridge/desktopAPI', async (original) => ({
  ...(await original<typeof import('../../bridge/desktopAPI')>()),
  desktopAPI: () => ({ saveFile }),
}));

beforeAll(() => installDomStubs());
beforeEach(() => vi.clearAllMocks());
afterEach(() => cleanup());

describe('GenerateSpecificationDialog', () => {
  const collection = coll('c', [req('r1', { url: 'https://api.example.com/users' })], [], { name: 'Shop' });

  it('saves under the entered name and reports the path', async () => {
    saveFile.mockResolvedValue({ success: true, filePath: '/tmp/openapi.json' });
    const onClose = vi.fn();
    renderWithStore(<GenerateSpecificationDialog collection={collection} onClose={onClose} />);
    const name = screen.getByPlaceholderText('e.g. Payments API') as HTMLInputElement;
    expect(document.activeElement).toBe(name);
    fireEvent.change(name, { target: { value: 'Payments API' } });
    fireEvent.click(screen.getByRole('button', { name: 'Generate specification' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const [{ content, defaultPath }] = saveFile.mock.calls[0];
    expect(defaultPath).toMatch(/^openapi-payments_api-.*\.yaml$/);
    expect(content).toContain('title: Payments API');
    expect(toast.success).toHaveBeenCalledWith('Specification saved to /tmp/openapi.json', { duration: 3000 });
  });

  it('stays open silently on cancel and with a message on failure', async () => {
    const onClose = vi.fn();
    renderWithStore(<GenerateSpecificationDialog collection={collection} onClose={onClose} />);
    saveFile.mockResolvedValue({});
    fireEvent.click(screen.getByRole('button', { name: 'Generate specification' }));
    await waitFor(() => expect(saveFile).toHaveBeenCalledTimes(1));
    saveFile.mockResolvedValue({ success: false, error: 'disk full' });
    fireEvent.click(await screen.findByRole('button', { name: 'Generate specification' }));
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('Generation failed: disk full', { duration: 5000 }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.change(screen.getByPlaceholderText('e.g. Payments API'), { target: { value: '  ' } });
    expect((screen.getByRole('button', { name: 'Generate specification' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('CodeSnippetDialog', () => {
  const request = req('r1', { url: '{{baseUrl}}/users', auth: { type: 'inherit' } });
  const collection = coll('c', [request], [], {
    variables: [{ id: 'v', key: 'baseUrl', value: 'https://api.example.com' }],
    auth: { type: 'bearer', bearer: { token: 'tok' } },
  });

  it('uses the collection variables and inherited auth, and starts the checkbox from the settings', () => {
    renderWithStore(<CodeSnippetDialog visible onClose={vi.fn()} request={request} activeEnvironment={null} />, {
      collections: { collections: [collection] },
      settings: { ...DEFAULT_SETTINGS, sendNoCacheHeader: true },
    });
    const code = screen.getByTestId('snippet-code').textContent ?? '';
    expect(code).toContain("curl --request 'GET' 'https://api.example.com/users'");
    expect(code).toContain("--header 'Authorization: Bearer tok'");
    expect(code).toContain('--header \'User-Agent: ');
    fireEvent.click(screen.getByLabelText('Include auto-generated headers'));
    expect(screen.getByTestId('snippet-code').textContent).not.toContain('User-Agent');
  });

  it('copies the chosen code', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    renderWithStore(<CodeSnippetDialog visible onClose={vi.fn()} request={request} activeEnvironment={null} />, {
      collections: { collections: [collection] },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Copy code snippet' }));
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Code snippet copied to clipboard'));
    expect(writeText.mock.calls[0][0]).toMatch(/^curl /);
  });
});
