// The reference issuer (tools/issuer) on its own: what it refuses, and what it keeps on disk.
// Loopback only; a throwaway CA from tools/issuer/make-test-ca.

import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const issuer = path.join(root, 'tools/issuer/issuer.mjs');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-issuer-test-'));
const caDir = path.join(work, 'ca');
execFileSync(path.join(root, 'tools/issuer/make-test-ca'), [caDir]);
const ca = fs.readFileSync(path.join(caDir, 'ca.pem'));

const running = [];

// Starts `issuer.mjs serve` and resolves with its printed key and address.
function serve(dataDir, extra = []) {
    const child = spawn(process.execPath, [issuer, 'serve', '--data', dataDir, '--cert', path.join(caDir, 'server.pem'),
                                           '--key', path.join(caDir, 'server-key.pem'), '--listen', '127.0.0.1:0', ...extra],
                        { stdio: ['ignore', 'pipe', 'inherit'] });
    running.push(child);
    return new Promise((resolve, reject) => {
        const found = {};
        readline.createInterface({ input: child.stdout }).on('line', (line) => {
            const [name, value] = line.split(': ');
            found[name] = value;
            if (found['issuer-key'] && found.listening)
                resolve({ child, key: found['issuer-key'], port: Number(found.listening.split(':')[1]) });
        });
        child.on('exit', (code) => reject(new Error(`issuer exited with ${code}`)));
    });
}

function mint(dataDir, count) {
    const output = execFileSync(process.execPath, [issuer, 'mint', '--data', dataDir, '--count', String(count)], { encoding: 'utf8' });
    return output.trim().split('\n').map((line) => line.replace(/^code: /, ''));
}

function post(port, body, { path: requestPath = '/v1/activate', method = 'POST', headers = {} } = {}) {
    return new Promise((resolve, reject) => {
        const request = https.request({ host: '127.0.0.1', port, path: requestPath, method, ca,
                                        headers: { 'Content-Type': 'application/json', ...headers } }, (response) => {
            const chunks = [];
            response.on('data', (chunk) => chunks.push(chunk));
            response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
        });
        request.on('error', reject);
        request.end(body);
    });
}

const deviceKey = () => crypto.generateKeyPairSync('ed25519').publicKey.export({ format: 'jwk' }).x;
const request = (code, encryptionKey = deviceKey(), signingKey = deviceKey()) =>
    JSON.stringify({ code, encryptionKey, signingKey });

let dataDir;
let server;

before(async () => {
    dataDir = path.join(work, 'data');
    // Far above what these tests send; the rate has a test of its own.
    server = await serve(dataDir, ['--rate', '1000/60']);
});

after(() => {
    for (const child of running)
        child.kill('SIGTERM');
    fs.rmSync(work, { recursive: true, force: true });
});

test('an enrolment is signed over exactly the statement, and the code is used up', async () => {
    const [code] = mint(dataDir, 1);
    const encryptionKey = deviceKey();
    const signingKey = deviceKey();
    const first = await post(server.port, request(code, encryptionKey, signingKey));
    assert.equal(first.status, 200);
    const { mailCode, attestation } = JSON.parse(first.body);
    assert.match(mailCode, /^[0-9]{9}$/);
    const issuerKey = crypto.createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: server.key }, format: 'jwk' });
    const statement = Buffer.from(`quorvel/activation/v1\n${mailCode}\n${encryptionKey}\n${signingKey}`, 'utf8');
    assert.ok(crypto.verify(null, statement, issuerKey, Buffer.from(attestation, 'base64url')));
    assert.equal((await post(server.port, request(code))).status, 410);
});

test('malformed requests are refused with 400', async () => {
    const [code] = mint(dataDir, 1);
    const key = deviceKey();
    for (const body of ['not json', '[]', '{}', JSON.stringify({ code, encryptionKey: key }),
                        request(code.slice(1)), request(`${code}0`), request(`${code.slice(1)}x`),
                        request(code, `${key}=`), request(code, key, key.replace(/^./, '+')),
                        request(code, key.slice(1)), JSON.stringify({ code: Number(code), encryptionKey: key, signingKey: key })]) {
        assert.equal((await post(server.port, body)).status, 400, body);
    }
    assert.equal((await post(server.port, request(code), { headers: { 'Content-Type': 'text/plain' } })).status, 400);
    // None of them used the code up.
    assert.equal((await post(server.port, request(code))).status, 200);
});

test('unknown codes, paths and methods', async () => {
    assert.equal((await post(server.port, request('000000000000'))).status, 410);
    assert.equal((await post(server.port, request('000000000000'), { path: '/v1/activate/' })).status, 404);
    assert.equal((await post(server.port, request('000000000000'), { path: '/v1/activate?x=1' })).status, 404);
    assert.equal((await post(server.port, undefined, { method: 'GET' })).status, 405);
});

test('bodies over 4096 bytes are refused with 413, declared or streamed', async () => {
    const big = JSON.stringify({ pad: 'x'.repeat(5000) });
    assert.equal((await post(server.port, big)).status, 413);
    assert.equal((await post(server.port, big, { headers: { 'Transfer-Encoding': 'chunked' } })).status, 413);
});

test('past the rate, 429', async () => {
    const limited = await serve(path.join(work, 'limited'), ['--rate', '2/60']);
    const statuses = [];
    for (let i = 0; i < 4; i++)
        statuses.push((await post(limited.port, request('000000000000'))).status);
    assert.deepEqual(statuses, [410, 410, 429, 429]);
});

test('the key and the state are private files, and the state holds no usable code', () => {
    const [code] = mint(dataDir, 1);
    assert.equal(fs.statSync(path.join(dataDir, 'issuer-key.pem')).mode & 0o777, 0o600);
    assert.equal(fs.statSync(path.join(dataDir, 'state.json')).mode & 0o777, 0o600);
    assert.ok(!fs.readFileSync(path.join(dataDir, 'state.json'), 'utf8').includes(code));
});

test('a restarted issuer keeps its key; a key others can read is refused', async () => {
    const again = await serve(dataDir);
    assert.equal(again.key, server.key);
    const exposed = path.join(work, 'exposed');
    fs.mkdirSync(exposed);
    fs.writeFileSync(path.join(exposed, 'issuer-key.pem'), fs.readFileSync(path.join(dataDir, 'issuer-key.pem')), { mode: 0o644 });
    fs.chmodSync(path.join(exposed, 'issuer-key.pem'), 0o644);
    await assert.rejects(serve(exposed), /exited with 2/);
});

test('a damaged state is reported, never replaced', async () => {
    const damaged = path.join(work, 'damaged');
    fs.mkdirSync(damaged);
    fs.writeFileSync(path.join(damaged, 'state.json'), '{"version": 1, "codes": ', { mode: 0o600 });
    const broken = await serve(damaged);
    assert.equal((await post(broken.port, request('000000000000'))).status, 500);
    assert.equal(fs.readFileSync(path.join(damaged, 'state.json'), 'utf8'), '{"version": 1, "codes": ');
});
