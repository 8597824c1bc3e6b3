import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { RenameInput } from './RenameInput';

afterEach(cleanup);

describe('rename field', () => {
  // The web view may blur the field while the ending removes it: the callbacks fire
  // that blur here, inside the ending, as the removal would.
  it.each([
    ['Enter', (field: HTMLElement) => fireEvent.keyDown(field, { key: 'Enter' }), ['Store']],
    ['Escape', (field: HTMLElement) => fireEvent.keyDown(field, { key: 'Escape' }), []],
    ['the check', () => fireEvent.click(screen.getByTitle('Save')), ['Store']],
    ['the cross', () => fireEvent.click(screen.getByTitle('Cancel')), []],
    ['leaving the field', (field: HTMLElement) => fireEvent.blur(field), ['Store']],
  ])('ended by %s, ends once whatever blur follows', (_, endIt, commits) => {
    const field = () => screen.getByLabelText('Name');
    const onCommit = vi.fn(() => fireEvent.blur(field()));
    const onCancel = vi.fn(() => fireEvent.blur(field()));
    render(<RenameInput label="Name" initial="Shop" buttons onCommit={onCommit} onCancel={onCancel} />);
    fireEvent.change(field(), { target: { value: 'Store' } });
    endIt(field());
    fireEvent.blur(field());
    expect(onCommit.mock.calls).toEqual(commits.map((typed) => [typed]));
    expect(onCancel).toHaveBeenCalledTimes(commits.length === 0 ? 1 : 0);
  });
});
