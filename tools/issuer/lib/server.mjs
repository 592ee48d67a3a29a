// The enrolment endpoint: one POST of {code, encryptionKey, signingKey} answered with
// {mailCode, attestation}. Statuses: 400 malformed, 404/405 wrong path or method, 410 unknown or
// used code, 413 body too large, 429 too many attempts from one address, 500 state not written.

import https from 'node:https';

import { attest, canonicalBase64URL } from './keys.mjs';
import { enrol } from './state.mjs';

export const maxBodyBytes = 4096;

function answer(response, status, body, headers = {}) {
    const text = JSON.stringify(body);
    response.writeHead(status, {
        'Content-Type': 'application/json',
        'Content-Length': Buffer.byteLength(text),
        'Cache-Control': 'no-store',
        ...headers,
    });
    response.end(text);
}

// Answers before the whole body arrived: with "Connection: close" the server ends the connection
// after the answer, so the unread rest of the body is never taken for a next request.
function answerAndClose(response, status, body) {
    answer(response, status, body, { Connection: 'close' });
}

function parseRequest(request, body) {
    const type = String(request.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
    if (type !== 'application/json')
        return null;
    let value;
    try {
        value = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(body));
    } catch {
        return null;
    }
    if (value === null || typeof value !== 'object' || Array.isArray(value))
        return null;
    const { code, encryptionKey, signingKey } = value;
    if (typeof code !== 'string' || !/^[0-9]{12}$/.test(code))
        return null;
    if (!canonicalBase64URL(encryptionKey, 32) || !canonicalBase64URL(signingKey, 32))
        return null;
    return { code, encryptionKey, signingKey };
}

// options: { cert, key, path, stateFile, issuerKey, rateLimit }
export function createIssuerServer(options) {
    const server = https.createServer(
        { cert: options.cert, key: options.key, minVersion: 'TLSv1.2' },
        (request, response) => {
            if (request.url !== options.path)
                return answer(response, 404, { error: 'not found' });
            if (request.method !== 'POST')
                return answer(response, 405, { error: 'method not allowed' }, { Allow: 'POST' });
            const address = request.socket.remoteAddress ?? '';
            if (!options.rateLimit.take(address)) {
                return answer(response, 429, { error: 'too many attempts' },
                              { 'Retry-After': String(options.rateLimit.retryAfter(address)) });
            }
            const declared = request.headers['content-length'];
            if (declared !== undefined && Number(declared) > maxBodyBytes)
                return answerAndClose(response, 413, { error: 'request too large' });

            const chunks = [];
            let size = 0;
            let refused = false;
            request.on('data', (chunk) => {
                if (refused)
                    return;
                size += chunk.length;
                if (size > maxBodyBytes) {
                    refused = true;
                    answerAndClose(response, 413, { error: 'request too large' });
                    return;
                }
                chunks.push(chunk);
            });
            request.on('end', () => {
                if (refused)
                    return;
                const parsed = parseRequest(request, Buffer.concat(chunks));
                if (parsed === null)
                    return answer(response, 400, { error: 'malformed request' });
                let receipt;
                try {
                    receipt = enrol(options.stateFile, parsed.code, parsed.encryptionKey, parsed.signingKey,
                                    (mailCode) => attest(options.issuerKey, mailCode, parsed.encryptionKey,
                                                         parsed.signingKey));
                } catch (error) {
                    process.stderr.write(`issuer: enrolment not recorded: ${error.message}\n`);
                    return answer(response, 500, { error: 'enrolment not recorded' });
                }
                if (receipt === null)
                    return answer(response, 410, { error: 'unknown or used enrolment code' });
                answer(response, 200, receipt);
            });
        });
    // Slow or idle clients do not hold connections open.
    server.headersTimeout = 10_000;
    server.requestTimeout = 15_000;
    server.keepAliveTimeout = 5_000;
    server.maxHeadersCount = 50;
    return server;
}
