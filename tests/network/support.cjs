'use strict'
// Helpers for the sidecar tests: a local testnet, signed test identities, and a driver for one sidecar
// process launched the way the app launches it.
const { spawn } = require('child_process')
const crypto = require('crypto')
const fs = require('fs')
const os = require('os')
const path = require('path')
const readline = require('readline')

const ROOT = path.resolve(__dirname, '..', '..')
const SCRIPT = path.join(ROOT, 'peer', 'peer.cjs')
const LOOPBACK = '127.0.0.1'

// Starts testnet.cjs as its own process; resolves with { network, stop }.
function startTestnet(nodes = 3) {
  const child = spawn(process.execPath, [path.join(__dirname, 'testnet.cjs'), String(nodes)], {
    stdio: ['pipe', 'pipe', 'inherit']
  })
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout })
    child.on('exit', (code) => reject(new Error('testnet exited with ' + code)))
    lines.once('line', (line) => {
      const network = JSON.parse(line)
      const stop = () =>
        new Promise((done) => {
          if (child.exitCode !== null) return done()
          child.once('exit', () => done())
          child.stdin.end()
        })
      resolve({ network, stop })
    })
  })
}

// Only a network on loopback may ever be handed to a sidecar on this machine.
function assertLoopback(network) {
  const hosts = network.bootstrap.map((entry) => entry.slice(0, entry.lastIndexOf(':')))
  if (network.bind !== LOOPBACK || !hosts.every((host) => host === LOOPBACK)) {
    throw new Error('network.json must name a testnet on 127.0.0.1: ' + JSON.stringify(network))
  }
}

// A peer directory of its own (the sidecar's working directory) holding network.json.
function peerDirectory(network, timeouts) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-peer-'))
  const file = path.join(directory, 'network.json')
  fs.writeFileSync(file, JSON.stringify({ ...network, timeouts }))
  assertLoopback(JSON.parse(fs.readFileSync(file, 'utf8')))
  return directory
}

function rawPublicKey(publicKey) {
  return publicKey.export({ format: 'jwk' }).x
}

function sign(privateKey, text) {
  return crypto.sign(null, Buffer.from(text, 'utf8'), privateKey).toString('base64url')
}

function makeIssuer() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519')
  return { key: rawPublicKey(publicKey), privateKey }
}

// A device enrolled under `code` by `issuer`; its route signature binds its route to the attestation.
function makeDevice(issuer, code, { route } = {}) {
  const signing = crypto.generateKeyPairSync('ed25519')
  const encryption = crypto.generateKeyPairSync('x25519')
  const encryptionKey = rawPublicKey(encryption.publicKey)
  const signingKey = rawPublicKey(signing.publicKey)
  const ownRoute = route || crypto.randomBytes(32).toString('base64url')
  const attestation = sign(
    issuer.privateKey,
    'quorvel/activation/v1\n' + code + '\n' + encryptionKey + '\n' + signingKey
  )
  const routeSignature = sign(signing.privateKey, 'quorvel/route/v1\n' + ownRoute + '\n' + attestation)
  return {
    code,
    signingPrivateKey: signing.privateKey,
    profile: { route: ownRoute, encryptionKey, signingKey, attestation, routeSignature }
  }
}

// The device's connection proof over a channel (handshake hash || prover's Noise key || verifier's), as
// the app signs it when its sidecar asks.
function connectionProof(device, channel) {
  const statement = Buffer.concat([Buffer.from('quorvel/connection/v1\u0000', 'utf8'), channel])
  return crypto.sign(null, statement, device.signingPrivateKey).toString('base64url')
}

function receipt(device, envelope) {
  const digest = crypto.createHash('sha256').update(envelope).digest()
  const input = Buffer.concat([Buffer.from('quorvel/delivery-receipt/v1\u0000', 'utf8'), digest])
  return crypto.sign(null, input, device.signingPrivateKey).toString('base64url')
}

// One sidecar process: exact environment, the peer directory as working directory, the script's full path.
// Once started for a device it answers the sidecar's "prove" events as the app does, with that device's
// key; `prover` may be replaced to answer otherwise (return null to stay silent).
class Sidecar {
  constructor(directory) {
    this.directory = directory
    this.child = spawn(process.execPath, [SCRIPT], {
      cwd: directory,
      env: { PATH: '/usr/bin:/bin', NODE_ENV: 'production' },
      stdio: ['pipe', 'pipe', process.env.QUORVEL_PEER_STDERR ? 'inherit' : 'ignore']
    })
    this.waiting = new Map()
    this.events = []
    this.eventWaiters = []
    this.lines = []
    this.device = null
    this.prover = (event) => connectionProof(this.device, Buffer.from(event.channel, 'base64url'))
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)))
    this.child.stdin.on('error', () => {})
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => this.online(line))
  }

  online(line) {
    this.lines.push(line)
    const message = JSON.parse(line)
    if (message.event === 'prove' && this.device && this.device.signingPrivateKey) {
      const signature = this.prover(message)
      if (signature !== null) {
        this.writeLine(JSON.stringify({ id: crypto.randomUUID(), op: 'proof', proofID: message.proofID, signature }))
      }
    } else if (message.id !== undefined) {
      const resolve = this.waiting.get(message.id)
      this.waiting.delete(message.id)
      if (resolve) resolve(message)
    } else {
      const waiter = this.eventWaiters.shift()
      if (waiter) waiter(message)
      else this.events.push(message)
    }
  }

  request(op, members = {}) {
    const id = crypto.randomUUID().toUpperCase()
    return new Promise((resolve) => {
      this.waiting.set(id, resolve)
      this.writeLine(JSON.stringify({ id, op, ...members }))
    })
  }

  writeLine(line) {
    this.child.stdin.write(line + '\n')
  }

  nextEvent() {
    if (this.events.length) return Promise.resolve(this.events.shift())
    return new Promise((resolve) => this.eventWaiters.push(resolve))
  }

  // Starts the sidecar as `device`, or under another `code` with the device's keys and profile.
  start(device, issuer, { code = device.code } = {}) {
    this.device = device
    return this.request('start', { code, profile: device.profile, issuerKey: issuer.key })
  }

  // Hands an envelope over for the device with this profile: its route, its signing key expected.
  deliver(profile, envelope) {
    return this.request('deliver', {
      route: profile.route,
      signingKey: profile.signingKey,
      ciphertext: envelope.toString('base64url')
    })
  }

  // Acknowledges a packet event as the app does: accepted with the device's receipt, or refused.
  ack(packet, accept = true) {
    const ack = { id: crypto.randomUUID().toUpperCase(), op: 'ack', packetID: packet.packetID, accepted: accept }
    if (accept) ack.receipt = receipt(this.device, Buffer.from(packet.ciphertext, 'base64url'))
    this.writeLine(JSON.stringify(ack))
  }

  // Closes standard input (the sidecar then leaves by itself), kills it if it lingers, removes its directory.
  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.stdin.end()
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000)
      await this.exited
      clearTimeout(timer)
    }
    fs.rmSync(this.directory, { recursive: true, force: true })
  }
}

module.exports = {
  startTestnet,
  assertLoopback,
  peerDirectory,
  makeIssuer,
  makeDevice,
  connectionProof,
  receipt,
  Sidecar,
  SCRIPT
}
