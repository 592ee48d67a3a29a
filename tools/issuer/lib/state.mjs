// The issuer's state: the enrolment codes it minted (as SHA-256 digests, so the file never holds a
// usable code) and the mail codes it assigned. Every change is a read-modify-write under a lock
// file, written whole to a temporary file and renamed over the old one, so that `mint` and a
// running server can share the file and a crash leaves either the old state or the new one.

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const lockWaitMs = 5000;

export function codeDigest(code) {
    return crypto.createHash('sha256').update(code, 'utf8').digest('hex');
}

function sleepSync(ms) {
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

function processAlive(pid) {
    try {
        process.kill(pid, 0);
        return true;
    } catch (error) {
        return error.code === 'EPERM';
    }
}

function acquireLock(lock) {
    const deadline = Date.now() + lockWaitMs;
    for (;;) {
        try {
            const fd = fs.openSync(lock, 'wx', 0o600);
            fs.writeSync(fd, String(process.pid));
            return fd;
        } catch (error) {
            if (error.code !== 'EEXIST')
                throw error;
        }
        // A lock left by a process that died is taken over.
        const owner = Number.parseInt(readOrEmpty(lock), 10);
        if (Number.isInteger(owner) && owner > 0 && !processAlive(owner)) {
            fs.rmSync(lock, { force: true });
            continue;
        }
        if (Date.now() > deadline)
            throw new Error(`state is locked by another process: ${lock}`);
        sleepSync(10);
    }
}

function readOrEmpty(file) {
    try {
        return fs.readFileSync(file, 'utf8');
    } catch {
        return '';
    }
}

function emptyState() {
    return { version: 1, codes: {}, mailCodes: {} };
}

function load(file) {
    let text;
    try {
        text = fs.readFileSync(file, 'utf8');
    } catch (error) {
        if (error.code === 'ENOENT')
            return emptyState();
        throw error;
    }
    // A damaged file is reported, never replaced by an empty state.
    const state = JSON.parse(text);
    if (state === null || typeof state !== 'object' || state.version !== 1 || typeof state.codes !== 'object' ||
        state.codes === null || typeof state.mailCodes !== 'object' || state.mailCodes === null)
        throw new Error(`state file ${file} is not an issuer state`);
    return state;
}

function writeAtomically(file, text) {
    const dir = path.dirname(file);
    const temporary = path.join(dir, `.${path.basename(file)}.${process.pid}.tmp`);
    try {
        const fd = fs.openSync(temporary, 'w', 0o600);
        try {
            fs.writeFileSync(fd, text);
            fs.fsyncSync(fd);
        } finally {
            fs.closeSync(fd);
        }
        fs.renameSync(temporary, file);
    } catch (error) {
        fs.rmSync(temporary, { force: true });
        throw error;
    }
    const dirFd = fs.openSync(dir, 'r');
    try {
        fs.fsyncSync(dirFd);
    } finally {
        fs.closeSync(dirFd);
    }
}

// Runs `change(state)` on the current state. It returns { value, changed }; a changed state is
// written before the value is returned, so nothing is reported that is not on disk.
export function update(file, change) {
    const lock = `${file}.lock`;
    const fd = acquireLock(lock);
    try {
        const state = load(file);
        const { value, changed } = change(state);
        if (changed)
            writeAtomically(file, `${JSON.stringify(state, null, 2)}\n`);
        return value;
    } finally {
        fs.closeSync(fd);
        fs.rmSync(lock, { force: true });
    }
}

function randomDigits(count) {
    let text = '';
    while (text.length < count)
        text += String(crypto.randomInt(0, 1_000_000)).padStart(6, '0');
    return text.slice(0, count);
}

// Mints `count` new twelve-digit enrolment codes and returns them; only their digests are kept.
export function mint(file, count) {
    return update(file, (state) => {
        const codes = [];
        while (codes.length < count) {
            const code = randomDigits(12);
            const digest = codeDigest(code);
            if (Object.hasOwn(state.codes, digest))
                continue;
            state.codes[digest] = { minted: new Date().toISOString() };
            codes.push(code);
        }
        return { value: codes, changed: true };
    });
}

// Uses up `code` and assigns a new unique nine-digit mail code, signed by `attest(mailCode)`.
// Returns { mailCode, attestation }, or null when the code is unknown or already used.
export function enrol(file, code, encryptionKey, signingKey, attest) {
    return update(file, (state) => {
        const digest = codeDigest(code);
        const entry = Object.hasOwn(state.codes, digest) ? state.codes[digest] : undefined;
        if (entry === undefined || entry.used !== undefined)
            return { value: null, changed: false };
        let mailCode;
        do
            mailCode = randomDigits(9);
        while (Object.hasOwn(state.mailCodes, mailCode));
        const attestation = attest(mailCode);
        const now = new Date().toISOString();
        entry.used = now;
        entry.mailCode = mailCode;
        state.mailCodes[mailCode] = { encryptionKey, signingKey, enrolled: now };
        return { value: { mailCode, attestation }, changed: true };
    });
}
