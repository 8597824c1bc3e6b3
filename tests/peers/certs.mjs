// Test certificates made with the openssl command at test time: a CA, two
// server certificates it signs (both for localhost, 127.0.0.1 and ::1), a
// self-signed server certificate, and a client certificate as a PEM pair and
// as PKCS#12 files (a current one and one in the legacy RC2/3DES form).
//
//   node certs.mjs DIR        writes the files into DIR and prints their paths as JSON
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const PFX_PASSPHRASE = 'peer-pass';

function openssl(cwd, args) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

const SERVER_SAN = 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1';

function signed(dir, name, subject, extensions, keyArgs) {
  openssl(dir, ['genpkey', ...keyArgs, '-out', `${name}.key`]);
  openssl(dir, ['req', '-new', '-key', `${name}.key`, '-subj', subject, '-out', `${name}.csr`]);
  writeFileSync(join(dir, `${name}.ext`), extensions.join('\n') + '\n');
  openssl(dir, [
    'x509', '-req', '-in', `${name}.csr`, '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-days', '30', '-sha256', '-extfile', `${name}.ext`, '-out', `${name}.pem`,
  ]);
}

const RSA = ['-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:2048'];
const EC = ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256'];

export function certPaths(dir) {
  const p = (f) => join(dir, f);
  return {
    dir,
    caCert: p('ca.pem'),
    caKey: p('ca.key'),
    serverACert: p('server-a.pem'),
    serverAKey: p('server-a.key'),
    serverBCert: p('server-b.pem'),
    serverBKey: p('server-b.key'),
    selfSignedCert: p('self-signed.pem'),
    selfSignedKey: p('self-signed.key'),
    clientCert: p('client.pem'),
    clientKey: p('client.key'),
    clientPfx: p('client.pfx'),
    clientLegacyPfx: p('client-legacy.pfx'),
    pfxPassphrase: PFX_PASSPHRASE,
  };
}

export function makeCerts(dir) {
  mkdirSync(dir, { recursive: true });
  const paths = certPaths(dir);
  if (existsSync(join(dir, 'done'))) return paths;
  openssl(dir, ['genpkey', ...EC, '-out', 'ca.key']);
  openssl(dir, [
    'req', '-x509', '-new', '-key', 'ca.key', '-days', '30', '-sha256',
    '-subj', '/CN=Tivoro Test CA/O=Tivoro Tests',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
    '-out', 'ca.pem',
  ]);
  const serverExt = ['basicConstraints=CA:FALSE', 'keyUsage=digitalSignature,keyEncipherment', 'extendedKeyUsage=serverAuth', SERVER_SAN];
  signed(dir, 'server-a', '/CN=peer-a.test/O=Tivoro Peers/OU=HTTP/L=Loopback/ST=Local/C=DE', serverExt, RSA);
  signed(dir, 'server-b', '/CN=peer-b.test/O=Tivoro Peers/OU=Other Host/C=DE', serverExt, RSA);
  openssl(dir, ['genpkey', ...RSA, '-out', 'self-signed.key']);
  openssl(dir, [
    'req', '-x509', '-new', '-key', 'self-signed.key', '-days', '30', '-sha256',
    '-subj', '/CN=self-signed.test', '-addext', SERVER_SAN, '-out', 'self-signed.pem',
  ]);
  signed(dir, 'client', '/CN=tivoro-client/O=Tivoro Tests', ['basicConstraints=CA:FALSE', 'extendedKeyUsage=clientAuth'], EC);
  const pass = `pass:${PFX_PASSPHRASE}`;
  openssl(dir, ['pkcs12', '-export', '-inkey', 'client.key', '-in', 'client.pem', '-certfile', 'ca.pem', '-passout', pass, '-out', 'client.pfx']);
  openssl(dir, ['pkcs12', '-export', '-legacy', '-inkey', 'client.key', '-in', 'client.pem', '-passout', pass, '-out', 'client-legacy.pfx']);
  writeFileSync(join(dir, 'done'), '');
  return paths;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dir = process.argv[2];
  if (!dir) {
    process.stderr.write('usage: node certs.mjs DIR\n');
    process.exit(2);
  }
  process.stdout.write(JSON.stringify(makeCerts(dir)) + '\n');
}
