// The other side of tst_interop: an independent implementation (the @hpke packages and Node's own
// Ed25519) checks what our C++ code produced and produces what our code must accept.
//
// Input (one JSON object on stdin), every byte string as unpadded base64url:
//   envelope, recipientPrivateKey, recipientPublicKey   an envelope sealed by us, and the key it opens with
//   ourEncryptionKey, ourSigningKey                     the C++ device's public keys
//   receipt                                             our receipt over `envelope`
//   route, attestation (texts), routeSignature          our route statement signature
//   mailCode (text)                                     for the attestation Node's issuer signs
// Output (one JSON object on stdout): what Node found, and what it made for us to check.
import { CipherSuite, HkdfSha256 } from "@hpke/core";
import { Chacha20Poly1305 } from "@hpke/chacha20poly1305";
import { DhkemX25519HkdfSha256 } from "@hpke/dhkem-x25519";
import * as nodeCrypto from "node:crypto";

// Node 18 (Debian's own) has no global WebCrypto object.
globalThis.crypto ??= nodeCrypto.webcrypto;

const hpkeInfo = Buffer.from("quorvel/hpke/x25519-chachapoly/v1", "utf8");
const signatureDomain = Buffer.from("quorvel/message-signature/v1\0", "utf8");
const receiptDomain = Buffer.from("quorvel/delivery-receipt/v1\0", "utf8");
const version = 0x01;
const headerLength = 33;

const suite = new CipherSuite({
  kem: new DhkemX25519HkdfSha256(),
  kdf: new HkdfSha256(),
  aead: new Chacha20Poly1305(),
});

const bytes = (text) => Buffer.from(text, "base64url");
const text = (buffer) => Buffer.from(buffer).toString("base64url");

function ed25519PublicKey(raw) {
  return nodeCrypto.createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x: text(raw) }, format: "jwk" });
}

function verify(publicKeyRaw, message, signature) {
  try {
    return nodeCrypto.verify(null, message, ed25519PublicKey(publicKeyRaw), signature);
  } catch {
    return false;
  }
}

async function openOurs(input) {
  const envelope = bytes(input.envelope);
  if (envelope.length < headerLength + 16 || envelope[0] !== version) throw new Error("bad envelope");
  const header = envelope.subarray(0, headerLength);
  const recipientKey = await suite.kem.importKey("raw", bytes(input.recipientPrivateKey), false);
  const open = async (aad) => {
    const recipient = await suite.createRecipientContext({
      recipientKey,
      enc: envelope.subarray(1, headerLength),
      info: hpkeInfo,
    });
    return Buffer.from(await recipient.open(envelope.subarray(headerLength), aad));
  };
  const signed = JSON.parse((await open(header)).toString("utf8"));
  const payload = Buffer.from(signed.payload, "base64");
  const signature = Buffer.from(signed.signature, "base64");
  const sender = JSON.parse(payload.toString("utf8")).sender;
  const signatureInput = Buffer.concat([signatureDomain, bytes(input.recipientPublicKey), payload]);

  let changedHeaderOpens = true;
  const changedHeader = Buffer.from(header);
  changedHeader[0] = 0x02;
  try {
    await open(changedHeader);
  } catch {
    changedHeaderOpens = false;
  }
  return {
    payload: payload.toString("base64url"),
    signatureValid: verify(Buffer.from(sender.signingKey, "base64"), signatureInput, signature),
    changedHeaderOpens,
  };
}

// A payload written the way another implementation might: its own member order, an unknown member.
async function sealForUs(input) {
  const signing = nodeCrypto.generateKeyPairSync("ed25519");
  const encryption = nodeCrypto.generateKeyPairSync("x25519");
  const rawPublic = (key) => Buffer.from(key.export({ format: "jwk" }).x, "base64url");
  const payload = Buffer.from(
    JSON.stringify({
      sentAt: 789654321.5,
      kind: "friendRequest",
      subject: "Node'dan selam",
      body: "Gövde: çğıöşü \u2028 😀",
      id: "6F9619FF-8B86-D011-B42D-00C04FC964FF",
      extra: { ignored: true },
      sender: {
        signingKey: rawPublic(signing.publicKey).toString("base64"),
        route: "bm9kZS1yb3V0ZS1vZi10aGlydHktdHdvLWJ5dGVzLSE",
        encryptionKey: rawPublic(encryption.publicKey).toString("base64"),
      },
    }),
    "utf8",
  );
  const ourKey = bytes(input.ourEncryptionKey);
  const signature = nodeCrypto.sign(null, Buffer.concat([signatureDomain, ourKey, payload]), signing.privateKey);
  const signed = Buffer.from(
    JSON.stringify({ signature: signature.toString("base64"), payload: payload.toString("base64") }),
    "utf8",
  );
  const sender = await suite.createSenderContext({
    recipientPublicKey: await suite.kem.importKey("raw", ourKey, true),
    info: hpkeInfo,
  });
  const header = Buffer.concat([Buffer.from([version]), Buffer.from(sender.enc)]);
  const ciphertext = Buffer.from(await sender.seal(signed, header));
  return {
    envelope: text(Buffer.concat([header, ciphertext])),
    payload: payload.toString("base64url"),
    senderSigningKey: text(rawPublic(signing.publicKey)),
  };
}

function checkStatements(input) {
  const envelope = bytes(input.envelope);
  const receiptInput = Buffer.concat([receiptDomain, nodeCrypto.createHash("sha256").update(envelope).digest()]);
  const receipt = bytes(input.receipt);
  const changedReceipt = Buffer.from(receipt);
  changedReceipt[5] ^= 0x01;

  const routeStatement = (route) => Buffer.from(`quorvel/route/v1\n${route}\n${input.attestation}`, "utf8");
  const routeSignature = bytes(input.routeSignature);
  const signingKey = bytes(input.ourSigningKey);

  const issuer = nodeCrypto.generateKeyPairSync("ed25519");
  const statement = Buffer.from(
    `quorvel/activation/v1\n${input.mailCode}\n${text(bytes(input.ourEncryptionKey))}\n${text(signingKey)}`,
    "utf8",
  );
  return {
    receiptValid: verify(signingKey, receiptInput, receipt),
    changedReceiptValid: verify(signingKey, receiptInput, changedReceipt),
    routeValid: verify(signingKey, routeStatement(input.route), routeSignature),
    otherRouteValid: verify(signingKey, routeStatement(input.route + "x"), routeSignature),
    attestation: text(nodeCrypto.sign(null, statement, issuer.privateKey)),
    issuerKey: issuer.publicKey.export({ format: "jwk" }).x,
  };
}

async function main() {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  const input = JSON.parse(Buffer.concat(chunks).toString("utf8"));
  const output = {
    opened: await openOurs(input),
    sealed: await sealForUs(input),
    statements: checkStatements(input),
  };
  process.stdout.write(JSON.stringify(output) + "\n");
}

main().catch((error) => {
  process.stderr.write(`interop: ${error.stack ?? error}\n`);
  process.exit(1);
});
