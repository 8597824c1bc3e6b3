// A graphql-transport-ws server on loopback for the host tests.
// Prints {"port": N} first, then one JSON line per thing the tests watch for.
// Flags: --refuse-protocol (answer the upgrade without our subprotocol),
//        --ping (send a ping with a payload after each subscribe).
import { WebSocketServer } from 'ws';
import { useServer } from 'graphql-ws/use/ws';
import { GraphQLSchema, GraphQLObjectType, GraphQLString, GraphQLInt, GraphQLNonNull } from 'graphql';

const flags = new Set(process.argv.slice(2));
const log = (obj) => process.stdout.write(JSON.stringify(obj) + '\n');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const schema = new GraphQLSchema({
  query: new GraphQLObjectType({
    name: 'Query',
    fields: { hello: { type: GraphQLString, resolve: () => 'world' } },
  }),
  subscription: new GraphQLObjectType({
    name: 'Subscription',
    fields: {
      countdown: {
        type: GraphQLInt,
        args: { from: { type: new GraphQLNonNull(GraphQLInt) }, delayMs: { type: GraphQLInt } },
        subscribe: async function* (_root, { from, delayMs }) {
          try {
            for (let i = from; i > 0; i--) {
              await sleep(delayMs ?? 10);
              yield { countdown: i };
            }
          } finally {
            log({ event: 'ended', from });
          }
        },
      },
    },
  }),
});

const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
useServer(
  {
    schema,
    onSubscribe: (_ctx, id, payload) => {
      log({ event: 'subscribe', id, payload });
    },
    onComplete: (_ctx, id) => log({ event: 'complete', id }),
  },
  wss,
);
if (flags.has('--refuse-protocol')) wss.options.handleProtocols = () => false;

wss.on('connection', (socket, request) => {
  log({ event: 'upgrade', protocol: socket.protocol, headers: request.headers, url: request.url });
  socket.on('message', (data) => {
    let msg;
    try {
      msg = JSON.parse(String(data));
    } catch {
      return;
    }
    log({ event: 'client-message', message: msg });
    if (msg.type === 'subscribe' && flags.has('--ping')) {
      setTimeout(() => socket.send(JSON.stringify({ type: 'ping', payload: { hello: 'there' } })), 30);
    }
  });
  socket.on('close', (code) => log({ event: 'closed', code }));
});

wss.on('listening', () => log({ port: wss.address().port }));
process.on('SIGTERM', () => process.exit(0));
