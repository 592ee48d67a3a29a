#!/usr/bin/env node
// Reference issuer service for development, tests and the local demo network. Not part of the
// application. Run `issuer.mjs help` for the commands.

import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { loadOrCreateIssuerKey, publicKeyText } from './lib/keys.mjs';
import { RateLimit } from './lib/rate.mjs';
import { createIssuerServer } from './lib/server.mjs';
import { mint } from './lib/state.mjs';

const usage = `usage:
  issuer.mjs serve --data DIR --cert FILE --key FILE [--listen HOST:PORT] [--path PATH] [--rate N/SECONDS]
      Serves the enrolment endpoint over HTTPS (default 127.0.0.1:8443, path /v1/activate, rate 10/60
      per client address). Creates DIR/issuer-key.pem (0600) on first use. Prints
      "issuer-key: KEY" and "listening: HOST:PORT" on standard output.
  issuer.mjs mint --data DIR [--count N]
      Mints N (default 1, at most 10000) new enrolment codes, one "code: DIGITS" line each.
  issuer.mjs key --data DIR
      Prints "issuer-key: KEY", creating the key on first use.
The state (DIR/state.json) keeps only digests of the enrolment codes; print the codes when minting.`;

function fail(message) {
    process.stderr.write(`issuer: ${message}\n`);
    process.exit(2);
}

function dataPaths(dir) {
    if (!dir)
        fail('--data DIR is required');
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    return { keyFile: path.join(dir, 'issuer-key.pem'), stateFile: path.join(dir, 'state.json') };
}

function parseListen(text) {
    const match = /^(?:\[([0-9A-Fa-f:.]+)\]|([^:[\]]+)):([0-9]{1,5})$/.exec(text);
    const port = match ? Number(match[3]) : -1;
    if (!match || port > 65535)
        fail(`--listen wants HOST:PORT or [IPv6]:PORT, not ${text}`);
    return { host: match[1] ?? match[2], port };
}

function parseRate(text) {
    const match = /^([0-9]{1,6})\/([0-9]{1,6})$/.exec(text);
    if (!match || Number(match[1]) < 1 || Number(match[2]) < 1)
        fail(`--rate wants COUNT/SECONDS, not ${text}`);
    return new RateLimit(Number(match[1]), Number(match[2]) * 1000);
}

function serve(values) {
    const { keyFile, stateFile } = dataPaths(values.data);
    if (!values.cert || !values.key)
        fail('--cert FILE and --key FILE are required');
    if (!values.path.startsWith('/'))
        fail('--path must start with "/"');
    const listen = parseListen(values.listen);
    const issuerKey = loadOrCreateIssuerKey(keyFile);
    const server = createIssuerServer({
        cert: fs.readFileSync(values.cert),
        key: fs.readFileSync(values.key),
        path: values.path,
        stateFile,
        issuerKey,
        rateLimit: parseRate(values.rate),
    });
    server.on('error', (error) => fail(error.message));
    server.listen(listen.port, listen.host, () => {
        const { address, port } = server.address();
        const host = address.includes(':') ? `[${address}]` : address;
        process.stdout.write(`issuer-key: ${publicKeyText(issuerKey)}\nlistening: ${host}:${port}\n`);
    });
    const stop = () => server.close(() => process.exit(0));
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
}

function main() {
    const [command, ...rest] = process.argv.slice(2);
    let values;
    try {
        ({ values } = parseArgs({
            args: rest,
            options: {
                data: { type: 'string' },
                cert: { type: 'string' },
                key: { type: 'string' },
                listen: { type: 'string', default: '127.0.0.1:8443' },
                path: { type: 'string', default: '/v1/activate' },
                rate: { type: 'string', default: '10/60' },
                count: { type: 'string', default: '1' },
            },
        }));
    } catch (error) {
        fail(`${error.message}\n${usage}`);
    }
    switch (command) {
    case 'serve':
        return serve(values);
    case 'mint': {
        const { stateFile } = dataPaths(values.data);
        const count = /^[0-9]{1,5}$/.test(values.count) ? Number(values.count) : 0;
        if (count < 1 || count > 10000)
            fail('--count wants a number from 1 to 10000');
        for (const code of mint(stateFile, count))
            process.stdout.write(`code: ${code}\n`);
        return;
    }
    case 'key': {
        const { keyFile } = dataPaths(values.data);
        process.stdout.write(`issuer-key: ${publicKeyText(loadOrCreateIssuerKey(keyFile))}\n`);
        return;
    }
    case 'help':
    case '--help':
    case undefined:
        process.stdout.write(`${usage}\n`);
        return;
    default:
        fail(`unknown command ${command}\n${usage}`);
    }
}

try {
    main();
} catch (error) {
    fail(error.message);
}
