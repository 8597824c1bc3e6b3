import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { QueryBuilderExplorer } from './QueryBuilderExplorer';
import { testSchema } from './testFixtures';

afterEach(cleanup);
const schema = testSchema();

function shown(): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  for (const section of screen.queryAllByTestId(/^builder-section-/)) {
    const op = section.dataset.testid!.replace('builder-section-', '');
    out[op] = [...section.querySelectorAll('[data-testid^="builder-field-"]')].map((row) => row.getAttribute('data-testid')!.replace(`builder-field-${op}-`, ''));
  }
  return out;
}

describe('QueryBuilderExplorer', () => {
  it.each([
    ['', { query: ['user', 'version', 'search', 'users'], mutation: ['createPost'], subscription: ['users', 'countdown'] }],
    ['us', { query: ['user', 'users'], subscription: ['users'] }],
    ['USER', { query: ['user', 'users'], subscription: ['users'] }],
    ['  post ', { mutation: ['createPost'] }],
    ['zzz', {}],
  ])('filter %j shows the matching root fields by section', (needle, expected) => {
    render(<QueryBuilderExplorer schema={schema} onQueryChange={() => {}} />);
    fireEvent.change(screen.getByPlaceholderText('Filter fields…'), { target: { value: needle } });
    expect(shown()).toEqual(expected);
  });

  it('clears the filter by its button, keeping the selection', () => {
    const onQueryChange = vi.fn();
    render(<QueryBuilderExplorer schema={schema} onQueryChange={onQueryChange} />);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Select field version' }));
    fireEvent.change(screen.getByPlaceholderText('Filter fields…'), { target: { value: 'count' } });
    fireEvent.click(screen.getByRole('button', { name: 'Clear filter' }));
    expect((screen.getByPlaceholderText('Filter fields…') as HTMLInputElement).value).toBe('');
    expect(shown().query).toContain('version');
    expect(screen.getByRole('checkbox', { name: 'Select field version' }).getAttribute('aria-checked')).toBe('true');
    expect(onQueryChange).toHaveBeenCalledTimes(1);
  });

  it('"Clear selection" empties the query, unchecks and closes every row, then hides itself', () => {
    const onQueryChange = vi.fn();
    render(<QueryBuilderExplorer schema={schema} onQueryChange={onQueryChange} />);
    expect(screen.queryByText('Clear selection')).toBeNull();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Select field user' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Select field countdown' }));
    expect(onQueryChange).toHaveBeenLastCalledWith(expect.stringContaining('subscription {'));
    // Checking an object root opens it on its sub-fields.
    expect(screen.getByRole('checkbox', { name: 'Select argument id' })).toBeTruthy();

    fireEvent.click(screen.getByText('Clear selection'));
    expect(onQueryChange).toHaveBeenLastCalledWith('');
    expect(screen.queryByRole('checkbox', { name: 'Select argument id' })).toBeNull();
    expect(screen.getAllByRole('checkbox').filter((box) => box.getAttribute('aria-checked') === 'true')).toEqual([]);
    expect(screen.queryByText('Clear selection')).toBeNull();
  });
});
