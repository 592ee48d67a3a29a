// The issuer's Ed25519 key and the one statement it signs.

import crypto from 'node:crypto';
import fs from 'node:fs';

export const attestationLabel = 'quorvel/activation/v1\n';

// Canonical unpadded base64url of exactly `byteCount` bytes: the only key form the issuer accepts,
// because the statement is built from the texts as sent and a device checks it the same way.
export function canonicalBase64URL(text, byteCount) {
    const length = Math.floor((8 * byteCount + 5) / 6);
    if (typeof text !== 'string' || text.length !== length || !/^[A-Za-z0-9_-]*$/.test(text))
        return false;
    const bytes = Buffer.from(text, 'base64url');
    return bytes.length === byteCount && bytes.toString('base64url') === text;
}

// Loads the private key from `file`, or creates it there (mode 0600) when the file does not exist.
// A key file that others can read is refused rather than used.
export function loadOrCreateIssuerKey(file) {
    let pem;
    try {
        const stat = fs.statSync(file);
        if ((stat.mode & 0o077) !== 0)
            throw new Error(`issuer key ${file} is accessible by other users; run: chmod 600 ${file}`);
        pem = fs.readFileSync(file, 'utf8');
    } catch (error) {
        if (error.code !== 'ENOENT')
            throw error;
        const { privateKey } = crypto.generateKeyPairSync('ed25519');
        pem = privateKey.export({ format: 'pem', type: 'pkcs8' });
        // 'wx' refuses to replace a key that appeared meanwhile; the mode is set before any byte is written.
        const fd = fs.openSync(file, 'wx', 0o600);
        try {
            fs.writeFileSync(fd, pem);
            fs.fsyncSync(fd);
        } finally {
            fs.closeSync(fd);
        }
        fs.chmodSync(file, 0o600);
    }
    const key = crypto.createPrivateKey(pem);
    if (key.asymmetricKeyType !== 'ed25519')
        throw new Error(`issuer key ${file} is not an Ed25519 key`);
    return key;
}

// The raw 32-byte public key as unpadded base64url, the form devices are configured with.
export function publicKeyText(privateKey) {
    return crypto.createPublicKey(privateKey).export({ format: 'jwk' }).x;
}

export function attestationStatement(mailCode, encryptionKey, signingKey) {
    return Buffer.from(`${attestationLabel}${mailCode}\n${encryptionKey}\n${signingKey}`, 'utf8');
}

export function attest(privateKey, mailCode, encryptionKey, signingKey) {
    return crypto.sign(null, attestationStatement(mailCode, encryptionKey, signingKey), privateKey).toString('base64url');
}
