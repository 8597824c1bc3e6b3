// Vault references beside typed values, through the request pipeline itself:
// 1,000 sends of a request with three "{{vault:…}}" references (query,
// header, JSON body) resolved by the vault's own resolver, as a ratio to the
// same sends with the values typed in. The host answers at once (a fake
// bridge), so the figure is the page's own cost of a send.
// Run: node bench/vault_bench.mjs   (goal: at most 1.2×)
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadUiModules, uiDir } from './bundle_ui.mjs';

const COUNT = 1000;
const ROUNDS = 7;

// What the page's modules expect of a browser, for this script only.
const require = createRequire(join(uiDir, 'package.json'));
await import(pathToFileURL(require.resolve('fake-indexeddb/auto')).href);
globalThis.localStorage ??= { getItem: () => null, setItem() {}, removeItem() {} };
globalThis.window ??= globalThis;

const m = await loadUiModules([
  'requests/testHost.ts',
  'requests/storeBinding.ts',
  'requests/pipeline.ts',
  'store/store.ts',
  'store/slices/vaultSlice.ts',
  'vault/install.ts',
]);

const values = { a: 'value-a-123456', b: 'value-b-123456', c: 'value-c-123456' };
const host = m.installFakeHost(globalThis);
let keychainReads = 0;
host.on('keychain_get', ({ key }) => {
  keychainReads += 1;
  const value = values[String(key).replace('tivoro-vault-secret:', '')];
  return value === undefined ? { ok: false } : { ok: true, data: value };
});
host.on('send_request', ({ payload }) => m.hostResponse({ requestId: payload.requestId, body: '{"ok":true}' }));

const store = await m.initStore();
m.installVault();
const now = new Date().toISOString();
store.dispatch(
  m.replaceVaultSecrets(
    Object.keys(values).map((key) => ({ id: key, key, enabled: true, allowedDomains: '*.example.test', createdAt: now, updatedAt: now })),
  ),
);
store.dispatch(m.unlockVault());

const requestWith = (a, b, c, i) => ({
  id: `r${i}`,
  name: 'r',
  method: 'POST',
  url: `https://api.example.test/items/${i}`,
  params: [{ id: 'p', key: 'q', value: b, enabled: true }],
  headers: [
    { id: 'h1', key: 'Accept', value: 'application/json', enabled: true },
    { id: 'h2', key: 'X-Api-Key', value: a, enabled: true },
  ],
  body: { type: 'raw', subType: 'json', content: `{"secret":"${c}","n":${i}}` },
  auth: { type: 'none' },
});

const typed = Array.from({ length: COUNT }, (_, i) => requestWith(values.a, values.b, values.c, i));
const referenced = Array.from({ length: COUNT }, (_, i) => requestWith('{{vault:a}}', '{{vault:b}}', '{{vault:c}}', i));

async function sendAll(list) {
  for (const request of list) {
    const { response } = await m.sendRequest(request, null);
    if (response.status !== 200) throw new Error(`send failed: ${JSON.stringify(response)}`);
  }
  store.dispatch({ type: 'console/clearLogs' });
}

/** This thread's CPU time in ms, from the scheduler's count; null where there is none. */
function threadCpuMs() {
  try {
    return Number(readFileSync('/proc/thread-self/schedstat', 'utf8').split(' ')[0]) / 1e6;
  } catch {
    return null;
  }
}

// Rounds alternate between the two lists, so a change in the machine's load
// falls on both; each side keeps its best round. Also counted: the CPU time
// of the script's own thread (the page's thread in the program), which a
// loaded machine sways far less than the wall time, since that also waits
// for the CPU and for the collector's helper threads.
async function timeSideBySide(first, second) {
  await sendAll(first);
  await sendAll(second);
  const best = [Infinity, Infinity];
  const bestCpu = [Infinity, Infinity];
  for (let round = 0; round < ROUNDS; round++) {
    for (const [side, list] of [first, second].entries()) {
      const cpu = threadCpuMs();
      const start = process.hrtime.bigint();
      await sendAll(list);
      best[side] = Math.min(best[side], Number(process.hrtime.bigint() - start) / 1e6);
      if (cpu !== null) bestCpu[side] = Math.min(bestCpu[side], threadCpuMs() - cpu);
    }
  }
  return { best, bestCpu };
}

const {
  best: [typedMs, vaultMs],
  bestCpu: [typedCpu, vaultCpu],
} = await timeSideBySide(typed, referenced);
const sent = host.callsOf('send_request').at(-1).args.payload;
if (!sent.url.includes(values.b) || sent.headers['X-Api-Key'] !== values.a || !sent.body.includes(values.c)) {
  throw new Error(`the vault values did not reach the wire: ${JSON.stringify(sent)}`);
}
const ratio = vaultMs / typedMs;
const cpu = (ms) => (Number.isFinite(ms) ? `, ${ms.toFixed(1)} ms CPU of its thread` : '');
console.log(`typed values        ${typedMs.toFixed(1)} ms per ${COUNT} sends${cpu(typedCpu)}`);
console.log(`three vault refs    ${vaultMs.toFixed(1)} ms per ${COUNT} sends${cpu(vaultCpu)} (credential-store reads: ${keychainReads} in ${(ROUNDS + 1) * COUNT} sends)`);
if (Number.isFinite(typedCpu)) console.log(`in the thread's CPU time: ${(vaultCpu / typedCpu).toFixed(2)}×`);
console.log(`ratio ${ratio.toFixed(2)}× — goal at most 1.2×: ${ratio <= 1.2 ? 'met' : 'NOT met'}`);
process.exit(0);
