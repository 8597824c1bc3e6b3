// A GraphQL server on loopback for the end-to-end tests and the benchmark:
// queries and mutations over HTTP (graphql-http) and subscriptions over
// graphql-transport-ws (graphql-ws) on the same port.
//
// Paths: /graphql (the schema below), /secure/graphql (the same, only with
// "Authorization: Bearer <token>"), /big/graphql (a schema whose introspection
// result passes 10 MiB), /schema.graphql (the SDL as application/octet-stream),
// /missing (404 HTML). With `types` (--types N) the schema carries N more
// object types.
//
// Run alone it prints {"port": N} and then one JSON line per event.
import { createServer } from 'node:http';
import { fileURLToPath } from 'node:url';
import { GraphQLError, buildSchema, printSchema } from 'graphql';
import { createHandler } from 'graphql-http/lib/use/http';
import { useServer } from 'graphql-ws/use/ws';
import { WebSocketServer } from 'ws';

export const BEARER_TOKEN = 'e2e-secret-token';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function extraTypes(count, descriptionLength) {
  const description = 'x'.repeat(descriptionLength);
  const lines = [];
  for (let i = 0; i < count; i++) {
    lines.push(`"${description} ${i}"\ntype Extra${i} { id: ID! label: String size: Int next: Extra${(i + 1) % count} }`);
  }
  const holder = count > 0 ? `type ExtraHolder { ${Array.from({ length: count }, (_, i) => `e${i}: Extra${i}`).join(' ')} }` : '';
  return { sdl: lines.join('\n') + '\n' + holder, field: count > 0 ? 'extras: ExtraHolder' : '' };
}

function schemaSdl(types = 0, descriptionLength = 16) {
  const extra = extraTypes(types, descriptionLength);
  return `
"Anything with an id"
interface Node { id: ID! }
"A user of the system"
type User implements Node {
  id: ID!
  "The user's display name"
  name: String
  email: String
  role: Role
  posts: [Post!]!
}
type Post implements Node { id: ID! title: String author: User }
union SearchResult = User | Post
"What a user may do"
enum Role { "Reads and writes everything" ADMIN READER }
input PostInput { title: String! body: String = "" draft: Boolean = false }
type Query {
  "One user by id"
  user(id: ID!): User
  users: [User!]!
  search(text: String = "a"): [SearchResult!]!
  "Always fails"
  boom: String
  subscriptionStatus: String
  ${extra.field}
}
type Mutation { createPost(input: PostInput!): Post }
type Subscription {
  "Counts down from a number, one a delay"
  countdown(from: Int!, delayMs: Int = 10): Int
}
${extra.sdl}
`;
}

const USERS = [
  { id: '1', name: 'Ada', email: 'ada@example.test', role: 'ADMIN' },
  { id: '2', name: 'Linus', email: 'linus@example.test', role: 'READER' },
];

export async function startGraphQLServer({ types = 0, bigTypes = 2_000, log = () => {} } = {}) {
  const events = [];
  const note = (event) => {
    const entry = { ...event, at: Date.now() };
    events.push(entry);
    log(entry);
  };
  const sdl = schemaSdl(types);
  const schema = buildSchema(sdl);
  const posts = [];
  const rootValue = {
    user: ({ id }) => USERS.find((u) => u.id === id) ?? null,
    users: () => USERS,
    search: () => [{ __typename: 'User', ...USERS[0] }],
    boom: () => {
      throw new GraphQLError('Kaboom');
    },
    subscriptionStatus: () => 'fine',
    createPost: ({ input }) => {
      const post = { id: String(posts.length + 1), title: input.title, author: USERS[0] };
      posts.push(post);
      return post;
    },
    countdown: async function* ({ from, delayMs }) {
      note({ event: 'subscription-start', from });
      try {
        for (let i = from; i > 0; i--) {
          await sleep(delayMs ?? 10);
          yield { countdown: from - i + 1 };
        }
      } finally {
        note({ event: 'subscription-end', from });
      }
    },
  };
  const resolveType = (value) => value.__typename ?? (value.email ? 'User' : 'Post');
  schema.getType('SearchResult').resolveType = resolveType;
  schema.getType('Node').resolveType = resolveType;

  let bigSchema = null;
  const handler = createHandler({ schema, rootValue });
  const bigHandler = (req, res) => {
    bigSchema ??= buildSchema(schemaSdl(bigTypes, 5_500));
    return createHandler({ schema: bigSchema, rootValue })(req, res);
  };

  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    const introspects = req.method === 'POST';
    note({ event: 'http', method: req.method, path, authorization: req.headers.authorization ?? null, introspects });
    // The peer's own share of an exchange, for the bench to tell it from the client's.
    const started = performance.now();
    res.on('finish', () => note({ event: 'http-done', method: req.method, path, ms: performance.now() - started }));
    if (path === '/graphql') return handler(req, res);
    if (path === '/big/graphql') return bigHandler(req, res);
    if (path === '/secure/graphql') {
      if (req.headers.authorization !== `Bearer ${BEARER_TOKEN}`) {
        res.writeHead(401, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ errors: [{ message: 'Unauthorized' }] }));
        return;
      }
      return handler(req, res);
    }
    if (path === '/schema.graphql') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      res.end(printSchema(schema));
      return;
    }
    res.writeHead(404, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><html><body><h1>Not Found</h1></body></html>');
  });

  const wss = new WebSocketServer({ server });
  useServer(
    {
      schema,
      roots: { subscription: { countdown: rootValue.countdown } },
      onConnect: (ctx) => note({ event: 'ws-connect', authorization: ctx.extra.request.headers.authorization ?? null, path: ctx.extra.request.url }),
      onSubscribe: (_ctx, _id, payload) => note({ event: 'ws-subscribe', payload }),
      onComplete: () => note({ event: 'ws-complete' }),
    },
    wss,
  );

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    events,
    close: async () => {
      for (const client of wss.clients) client.terminate();
      await new Promise((resolve) => wss.close(() => resolve()));
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const at = process.argv.indexOf('--types');
  const types = at >= 0 ? Number(process.argv[at + 1]) || 0 : 0;
  const peer = await startGraphQLServer({ types, log: (entry) => process.stdout.write(JSON.stringify(entry) + '\n') });
  process.stdout.write(JSON.stringify({ port: peer.port }) + '\n');
}
