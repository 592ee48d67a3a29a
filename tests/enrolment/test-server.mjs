// A TLS server that plays every answer an issuer could give, for the enrolment client's tests.
// The request path picks the answer (see `answers`). Every request is checked against what the
// client may send; the result is printed as one line per request:
//   request: PATH ok            or   request: PATH fault: REASON
//   aborted: PATH               the client closed the connection before the answer was complete
// and on start one line per listener:
//   listening: HOST:PORT          certificate of the trusted test CA
//   listening-expired: HOST:PORT  expired certificate of the same CA
//   listening-untrusted: HOST:PORT  certificate of another CA
//   listening-client-cert: HOST:PORT  trusted certificate, but demands a client certificate
//   listening-client-cert-tls12: HOST:PORT  the same, limited to TLS 1.2
//   listening-silent: HOST:PORT   plain TCP that accepts and never says anything
// usage: node test-server.mjs --ca-dir DIR --other-ca-dir DIR

import https from 'node:https';
import net from 'node:net';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';

const { values } = parseArgs({ options: { 'ca-dir': { type: 'string' }, 'other-ca-dir': { type: 'string' } } });
const host = '127.0.0.1';

const allowedHeaders = new Set([
    // The HTTP layer's own.
    'host', 'content-length', 'connection', 'user-agent', 'accept-language',
    // The client's own.
    'accept', 'content-type', 'accept-encoding',
]);
const expectedValues = { accept: 'application/json', 'content-type': 'application/json', 'accept-encoding': 'identity' };

let cookieGiven = false;
let challengeGiven = false;

function say(line) {
    process.stdout.write(`${line}\n`);
}

// What a well-behaved client sends, or the first thing that is wrong with it.
function fault(request, body) {
    if (request.method !== 'POST')
        return `method ${request.method}`;
    for (const name of Object.keys(request.headers)) {
        if (!allowedHeaders.has(name))
            return `unexpected header ${name}`;
    }
    for (const [name, value] of Object.entries(expectedValues)) {
        if (request.headers[name] !== value)
            return `header ${name} is ${request.headers[name]}`;
    }
    if (cookieGiven && 'cookie' in request.headers)
        return 'cookie sent back';
    if (challengeGiven && 'authorization' in request.headers)
        return 'credentials sent';
    let value;
    try {
        value = JSON.parse(body.toString('utf8'));
    } catch {
        return 'body is not JSON';
    }
    const members = Object.keys(value).sort().join(',');
    if (members !== 'code,encryptionKey,signingKey')
        return `members ${members}`;
    if (!/^[0-9]{12}$/.test(value.code) || !/^[A-Za-z0-9_-]{43}$/.test(value.encryptionKey) ||
        !/^[A-Za-z0-9_-]{43}$/.test(value.signingKey))
        return 'member values';
    return null;
}

const attestation = Buffer.alloc(64, 7).toString('base64url');
const receipt = { mailCode: '123456789', attestation };

function json(response, status, value, headers = {}) {
    const text = typeof value === 'string' ? value : JSON.stringify(value);
    response.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text), ...headers });
    response.end(text);
}

// A valid receipt padded with white space to exactly `size` bytes.
function receiptOfSize(size) {
    const text = JSON.stringify(receipt);
    return text + ' '.repeat(Math.max(0, size - text.length));
}

const receipts = {
    valid: receipt,
    extra: { note: 'ignored', ...receipt, more: { nested: [1, 2] } },
    empty: '',
    'not-json': 'mail code 123456789',
    'code-8': { ...receipt, mailCode: '12345678' },
    'code-10': { ...receipt, mailCode: '1234567890' },
    'code-number': { ...receipt, mailCode: 123456789 },
    'code-arabic-digits': { ...receipt, mailCode: '١٢٣٤٥٦٧٨٩' },
    'attestation-85': { ...receipt, attestation: attestation.slice(0, 85) },
    'attestation-padded': { ...receipt, attestation: `${attestation.slice(0, 84)}==` },
    'attestation-plus': { ...receipt, attestation: `+${attestation.slice(1)}` },
    'missing-attestation': { mailCode: receipt.mailCode },
    array: [receipt],
};

// Answers by path. Those that return without ending the response leave the client waiting.
function answer(request, response, url) {
    const [, kind, arg] = url.split('/');
    switch (kind) {
    case 'followed':
        return json(response, 200, receipt);
    case 'receipt':
        if (!(arg in receipts))
            return json(response, 404, { error: 'no such receipt' });
        return json(response, 200, receipts[arg]);
    case 'status': {
        const status = Number(arg);
        // A client that followed the redirect would get a receipt from /followed.
        const headers = status >= 300 && status < 400 ? { Location: `https://${host}:${mainPort}/followed/${status}` } : {};
        if (status === 204) {
            response.writeHead(204);
            return response.end();
        }
        return json(response, status, receipt, headers);
    }
    case 'chunked': {
        // Streamed without a declared length.
        response.writeHead(200, { 'Content-Type': 'application/json' });
        return response.end(receiptOfSize(Number(arg)));
    }
    case 'declared': {
        // A declared length, and the body only if it is the size declared.
        response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Number(arg) });
        return response.end(receiptOfSize(Number(arg)));
    }
    case 'declared-head-only':
        // The head declares a length, and the body never comes: only a client that refuses the
        // length at the head can finish quickly.
        response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Number(arg) });
        return response.flushHeaders();
    case 'flood': {
        // An endless body after the status given.
        response.writeHead(Number(arg), { 'Content-Type': 'application/json' });
        const chunk = Buffer.alloc(65536, 0x20);
        const pump = () => {
            while (!response.destroyed && response.write(chunk)) {}
        };
        response.on('drain', pump);
        return pump();
    }
    case 'set-cookie':
        cookieGiven = true;
        return json(response, 200, receipt, { 'Set-Cookie': 'session=secret; Path=/; Secure; HttpOnly' });
    case 'challenge':
        challengeGiven = true;
        return json(response, 401, { error: 'who are you' }, { 'WWW-Authenticate': 'Basic realm="issuer"' });
    case 'silent':
        return;
    case 'trickle': {
        // A head and then one byte now and then, never the end.
        response.writeHead(200, { 'Content-Type': 'application/json' });
        response.write(' ');
        const timer = setInterval(() => response.write(' '), Number(arg));
        response.on('close', () => clearInterval(timer));
        return;
    }
    case 'not-http':
        response.socket.end('SSH-2.0-hello\r\n\r\n');
        return;
    case 'bad-chunk':
        response.socket.write('HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n');
        return;
    default:
        return json(response, 404, { error: 'no such answer' });
    }
}

function handle(request, response) {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
        const problem = fault(request, Buffer.concat(chunks));
        say(`request: ${request.url} ${problem === null ? 'ok' : `fault: ${problem}`}`);
        response.on('close', () => {
            if (!response.writableFinished)
                say(`aborted: ${request.url}`);
        });
        answer(request, response, request.url);
    });
}

function tls(dir, name) {
    return { cert: fs.readFileSync(path.join(dir, `${name}.pem`)), key: fs.readFileSync(path.join(dir, `${name}-key.pem`)) };
}

function listen(server, label) {
    return new Promise((resolve) => {
        server.listen(0, host, () => {
            say(`${label}: ${host}:${server.address().port}`);
            resolve(server.address().port);
        });
    });
}

const main = https.createServer(tls(values['ca-dir'], 'server'), handle);
main.keepAliveTimeout = 30_000;
const mainPort = await listen(main, 'listening');
await listen(https.createServer(tls(values['ca-dir'], 'expired'), handle), 'listening-expired');
await listen(https.createServer(tls(values['other-ca-dir'], 'server'), handle), 'listening-untrusted');
const demandClientCertificate = {
    ...tls(values['ca-dir'], 'server'), ca: fs.readFileSync(path.join(values['ca-dir'], 'ca.pem')),
    requestCert: true, rejectUnauthorized: true,
};
await listen(https.createServer(demandClientCertificate, handle), 'listening-client-cert');
await listen(https.createServer({ ...demandClientCertificate, maxVersion: 'TLSv1.2' }, handle),
             'listening-client-cert-tls12');
const silentSockets = new Set();
await listen(net.createServer((socket) => {
    silentSockets.add(socket);
    socket.on('close', () => silentSockets.delete(socket));
    socket.on('error', () => {});
}), 'listening-silent');

process.on('SIGTERM', () => process.exit(0));
// The test's end closes our standard input: leave with it.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
