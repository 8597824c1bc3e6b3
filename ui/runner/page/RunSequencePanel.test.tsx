import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { coll, req } from '../../store/testFixtures';
import { buildRunSequence } from '../sequence';
import { RunSequencePanel } from './RunSequencePanel';

describe('reordering the run sequence', () => {
  it('drags an overlay copy of the row while the row itself stays faded; Escape drops nothing', async () => {
    const collection = coll('c', [req('alpha'), req('beta'), req('gamma')]);
    const onItemsChange = vi.fn();
    render(<RunSequencePanel collection={collection} items={buildRunSequence(collection)} onItemsChange={onItemsChange} disabled={false} />);
    expect(screen.queryByTestId('drag-overlay')).toBeNull();

    const handle = screen.getAllByRole('button', { name: 'Reorder row' })[1]!;
    handle.focus();
    await act(async () => {
      fireEvent.keyDown(handle, { code: 'Space', key: ' ' });
    });
    const overlay = await screen.findByTestId('drag-overlay');
    expect(overlay.textContent).toContain('beta');
    expect(overlay.hasAttribute('inert')).toBe(true);
    const row = handle.closest('[data-sortable-id]') as HTMLElement;
    expect(row.style.opacity).toBe('0.4');

    await act(async () => {
      fireEvent.keyDown(handle, { code: 'Escape', key: 'Escape' });
    });
    expect(screen.queryByTestId('drag-overlay')).toBeNull();
    expect(onItemsChange).not.toHaveBeenCalled();
  });
});
