import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { GraphQLObjectType, GraphQLScalarType, GraphQLSchema } from 'graphql';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { renderWithStore } from '../../editor/testSupport';
import { installFakeHost } from '../../requests/testHost';
import { DEFAULT_SETTINGS } from '../../store/defaults';
import { req, tab, tabsState } from '../../store/testFixtures';
import { schemaCache } from '../schemaCache';
import { testSchema } from '../testFixtures';
import { GraphQLDocsPanel } from './GraphQLDocsPanel';
import { descriptionHtml } from './Description';
import { builtInScalarDescriptions, resolveDocsTarget } from './docsModel';
import { TypeDocsView } from './TypeDocsView';

afterEach(cleanup);
const schema = testSchema();

describe('resolveDocsTarget', () => {
  it.each([
    ['User', 'User', null],
    ['User.name', 'User', 'name'],
    ['User.missing', 'User', null],
    ['Node.id', 'Node', 'id'],
    ['PostInput.title', null, null],
    ['Nope', null, null],
  ])('%s', (target, typeName, fieldName) => {
    const found = resolveDocsTarget(target, schema);
    expect(found.type?.name ?? null).toBe(typeName);
    expect(found.field?.name ?? null).toBe(fieldName);
    expect(found.label).toBe(target);
  });
});

describe('TypeDocsView', () => {
  const show = (target: string, s: GraphQLSchema = schema) => render(<TypeDocsView target={target} schema={s} navigate={() => {}} />);

  it('names a target it cannot find', () => {
    show('PostInput.title');
    expect(screen.getByText('Type not found: PostInput.title')).toBeTruthy();
  });

  it('shows argument defaults, false and objects alike', () => {
    const withArgs = new GraphQLSchema({
      query: new GraphQLObjectType({
        name: 'Query',
        fields: {
          posts: {
            type: schema.getType('Post') as GraphQLObjectType,
            args: { draft: { type: schema.getType('Boolean') as GraphQLScalarType, defaultValue: false }, filter: { type: schema.getType('PostInput') as never, defaultValue: { title: 'x' } } },
          },
        },
      }),
    });
    show('Query.posts', withArgs);
    expect(screen.getByTestId('docs-arg-draft').textContent).toContain('= false');
    expect(screen.getByTestId('docs-arg-filter').textContent).toContain('= {"title":"x"}');
  });

  it('falls back to the built-in text for a hand-built scalar without one, only in the field Type box', () => {
    const bareInt = new GraphQLScalarType({ name: 'Int' });
    const custom = new GraphQLSchema({ query: new GraphQLObjectType({ name: 'Query', fields: { count: { type: bareInt } } }) });
    show('Query.count', custom);
    expect(screen.getByTestId('docs-scalar-box').textContent).toContain(builtInScalarDescriptions.Int.replace(/`/g, ''));
    cleanup();
    show('Int', custom);
    expect(document.body.textContent).not.toContain(builtInScalarDescriptions.Int.replace(/`/g, ''));
  });

  it('has no Type section for a field of a built-in introspection type', () => {
    show('__Field.type');
    expect(screen.getByText('type')).toBeTruthy();
    expect(screen.queryByText('Type')).toBeNull();
  });

  it('follows links', () => {
    const visited: string[] = [];
    render(<TypeDocsView target="Query.user" schema={schema} navigate={(t) => visited.push(t)} />);
    fireEvent.click(screen.getAllByText('User')[0]);
    expect(visited).toEqual(['User']);
  });
});

describe('descriptionHtml', () => {
  it('renders markdown and drops what a server should not run', () => {
    const html = descriptionHtml('**bold** <img src=x onerror="alert(1)"><script>alert(1)</script>');
    expect(html).toContain('<strong>bold</strong>');
    expect(html).not.toMatch(/script|onerror|<img/);
  });
});

describe('GraphQLDocsPanel breadcrumb', () => {
  const URL = 'http://127.0.0.1:9/graphql';
  let host: ReturnType<typeof installFakeHost>;
  beforeAll(() => void (host = installFakeHost()));

  function showPanel() {
    schemaCache.clearAll();
    schemaCache.store(URL, schema, 'introspection', 1);
    const request = req('r1', { url: URL, requestType: 'graphql', body: { type: 'graphql', query: '', variables: '' } });
    renderWithStore(<GraphQLDocsPanel tabId="t1" endpointUrl={URL} />, {
      settings: { ...DEFAULT_SETTINGS },
      collections: { collections: [] },
      tabs: tabsState([tab('t1', { request })]),
    });
  }

  it('a failed refresh keeps the page shown and its schema', async () => {
    host.reset();
    host.on('send_request', () => ({ ok: false, error: 'Connection refused' }));
    showPanel();
    fireEvent.click(await screen.findByTestId('docs-type-User'));
    fireEvent.click(screen.getByTitle('Refresh schema'));
    await waitFor(() => expect(host.callsOf('send_request')).toHaveLength(1));
    await waitFor(() => expect(screen.getByTitle('Refresh schema').hasAttribute('disabled')).toBe(false));
    expect(screen.getByRole('navigation', { name: 'Breadcrumb' }).querySelector('[aria-current="page"]')?.textContent).toBe('User');
    expect(schemaCache.getFromCache(URL)).toBe(schema);
  });

  it('grows with each page and trims back to the crumb clicked', async () => {
    showPanel();
    const crumbs = () => [...screen.getByRole('navigation', { name: 'Breadcrumb' }).querySelectorAll('button')].map((b) => b.textContent);
    const current = () => screen.getByRole('navigation', { name: 'Breadcrumb' }).querySelector('[aria-current="page"]')?.textContent;
    fireEvent.click(await screen.findByTestId('docs-type-User'));
    fireEvent.click(await screen.findByTestId('docs-field-posts'));
    const page = () => within(document.querySelector<HTMLElement>('.tv-gql-docs-page')!);
    fireEvent.click(await page().findByRole('button', { name: 'Post' }));
    fireEvent.click(await screen.findByTestId('docs-field-author'));
    fireEvent.click(await page().findByRole('button', { name: 'User' }));
    expect(crumbs()).toEqual(['Docs', 'User', 'User.posts', 'Post', 'Post.author', 'User']);

    const nav = within(screen.getByRole('navigation', { name: 'Breadcrumb' }));
    fireEvent.click(nav.getByRole('button', { name: 'Post' }));
    expect(crumbs()).toEqual(['Docs', 'User', 'User.posts', 'Post']);
    expect(current()).toBe('Post');
    expect(await screen.findByTestId('docs-field-author')).toBeTruthy();

    fireEvent.click(nav.getByRole('button', { name: 'Docs' }));
    expect(crumbs()).toEqual(['Docs']);
    expect(await screen.findByTestId('docs-root')).toBeTruthy();
  });
});
