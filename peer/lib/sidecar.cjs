'use strict'
// The sidecar's state and its answers to the app's commands and to other sidecars' requests.
const crypto = require('crypto')
const b4a = require('b4a')
const DHT = require('hyperdht')
const Hyperswarm = require('hyperswarm')
const checks = require('./checks.cjs')
const { loadNetwork } = require('./config.cjs')
const { ENVELOPE_LIMIT } = require('./frames.cjs')
const { lineLength, LINE_LIMIT } = require('./lines.cjs')
const { Link } = require('./link.cjs')
const { runLookup, Refusal } = require('./lookup.cjs')
const { codeTopic, routeTopic } = require('./topics.cjs')

const MAX_LOOKUPS = 8
const MAX_CONNECTIONS = 64
const LOOKUP_HEADROOM = 8
const MAX_WAITING_PACKETS = 32
const MAX_ID = 128
const MAX_PROFILE_MEMBER = 512
const SHUTDOWN_GRACE = 2000

class Sidecar {
  // directory: where network.json may be; send(message): writes one protocol line.
  constructor({ directory, send, log }) {
    this.directory = directory
    this.send = send
    this.log = log || (() => {})
    this.state = 'idle'
    this.swarm = null
    this.links = new Map()
    this.searches = new Set()
    this.lookups = 0
    this.waitingPackets = new Map()
    this.watchedPeers = new WeakSet()
  }

  // One line from the app. Lines that are not a command with a usable id are ignored.
  command(line) {
    let message
    try {
      message = JSON.parse(line)
    } catch {
      return
    }
    if (message === null || typeof message !== 'object' || Array.isArray(message)) return
    const { id, op } = message
    if (typeof id !== 'string' || id.length === 0 || id.length > MAX_ID) return
    if (this.state === 'closing') return
    switch (op) {
      case 'start':
        return this.answer(id, () => this.start(message))
      case 'resolve':
        return this.answer(id, () => this.limited(() => this.resolve(message)))
      case 'deliver':
        return this.answer(id, () => this.limited(() => this.deliver(message)))
      case 'ack':
        return this.ack(message)
      default:
        return this.send({ id, ok: false, error: 'invalid' })
    }
  }

  answer(id, operation) {
    Promise.resolve()
      .then(operation)
      .then(
        (value) => this.send({ id, ok: true, value }),
        (err) => {
          if (!(err instanceof Refusal)) this.log('unexpected failure: ' + (err && err.stack))
          this.send({ id, ok: false, error: err instanceof Refusal ? err.word : 'unavailable' })
        }
      )
  }

  async limited(operation) {
    if (this.state !== 'running') throw new Refusal('unavailable')
    if (this.lookups >= MAX_LOOKUPS) throw new Refusal('busy')
    this.lookups++
    try {
      return await operation()
    } finally {
      this.lookups--
    }
  }

  async start({ code, profile, issuerKey }) {
    if (this.state !== 'idle') throw new Refusal('invalid')
    const own = checks.profileShape(profile)
    if (!checks.isMailCode(code) || !own || !checks.base64URLData(issuerKey, 32)) throw new Refusal('invalid')
    if (Object.values(own).some((text) => text.length === 0 || text.length > MAX_PROFILE_MEMBER)) {
      throw new Refusal('invalid')
    }
    this.state = 'starting'
    let network
    try {
      network = loadNetwork(this.directory)
    } catch (err) {
      this.log('network.json: ' + err.message)
      this.state = 'failed'
      throw new Refusal('unavailable')
    }
    this.code = code
    this.profile = own
    this.issuerKey = issuerKey
    this.timeouts = network.timeouts
    try {
      await withTimeout(this.join(network), network.timeouts.start)
    } catch (err) {
      this.log('joining the network failed: ' + (err && err.message))
      this.state = 'failed'
      this.teardown()
      throw new Refusal('unavailable')
    }
    if (this.state !== 'starting') throw new Refusal('unavailable')
    this.state = 'running'
    return true
  }

  async join(network) {
    // A private network binds the DHT where told (on a single machine, loopback) and to any free port.
    // Nothing stands between peers on loopback, so the DHT is told it is not firewalled: otherwise it
    // holepunches through the relays, and local connections often open on one side only and time out.
    const options = network.bootstrap
      ? {
          bootstrap: network.bootstrap,
          host: network.bind || undefined,
          port: [0, 0],
          firewalled: !isLoopback(network.bind)
        }
      : {}
    const dht = new DHT(options)
    dht.on('error', (err) => this.log('dht: ' + err.message))
    this.swarm = new Hyperswarm({ dht, maxPeers: MAX_CONNECTIONS })
    this.swarm.on('connection', (conn, info) => this.connected(conn, info))
    await dht.fullyBootstrapped()
    if (dht.destroyed || dht.nodes.length === 0) throw new Error('no DHT node answered')
    const announced = [codeTopic(this.code), routeTopic(this.profile.route)].map((topic) =>
      this.swarm.join(topic, { server: true, client: false })
    )
    const flushed = await Promise.all(announced.map((session) => session.flushed()))
    if (!flushed.every(Boolean)) throw new Error('announcing failed')
  }

  async resolve({ code }) {
    if (!checks.isMailCode(code)) throw new Refusal('invalid')
    return runLookup(this, {
      topic: codeTopic(code),
      timeoutMs: this.timeouts.resolve,
      fallback: 'offline',
      ask: async (link) => {
        const { header } = await link.request({ op: 'profile', code }, null, this.timeouts.resolve)
        if (header.ok !== true) return undefined
        const profile = checks.verifiedProfile(header.profile, code, this.issuerKey)
        return profile ? { value: profile } : undefined
      }
    })
  }

  async deliver({ route, ciphertext }) {
    if (!checks.base64URLData(route, 32)) throw new Refusal('invalid')
    const envelope = checks.base64URL(ciphertext)
    if (!envelope || envelope.length === 0) throw new Refusal('invalid')
    if (envelope.length > ENVELOPE_LIMIT) throw new Refusal('rejected')
    return runLookup(this, {
      topic: routeTopic(route),
      timeoutMs: this.timeouts.deliver,
      fallback: 'offline',
      verdicts: ['rejected', 'busy', 'offline'],
      ask: async (link) => {
        const { header } = await link.request({ op: 'deliver', route }, envelope, this.timeouts.deliver)
        if (header.ok !== true || !checks.isMailCode(header.code)) return undefined
        // Only the verified holder of the route counts; anyone else announcing it is skipped.
        const profile = checks.verifiedProfile(header.profile, header.code, this.issuerKey)
        if (!profile || profile.route !== route) return undefined
        switch (header.outcome) {
          case 'accepted':
            return checks.verifyReceipt(header.receipt, envelope, profile.signingKey)
              ? { value: header.receipt }
              : undefined
          case 'refused':
            return { verdict: 'rejected' }
          case 'busy':
          case 'offline':
            return { verdict: header.outcome }
          default:
            return undefined
        }
      }
    })
  }

  ack({ packetID, accepted, receipt }) {
    if (typeof packetID !== 'string' || typeof accepted !== 'boolean') return
    const waiting = this.waitingPackets.get(packetID)
    if (!waiting) return
    const valid = accepted && checks.base64URLData(receipt, 64) !== null
    this.settlePacket(packetID, valid ? { outcome: 'accepted', receipt } : { outcome: 'refused' })
  }

  settlePacket(packetID, result) {
    const waiting = this.waitingPackets.get(packetID)
    if (!waiting) return
    this.waitingPackets.delete(packetID)
    clearTimeout(waiting.timer)
    waiting.resolve(this.signed(result))
  }

  signed(result) {
    return { ok: true, ...result, code: this.code, profile: this.profile }
  }

  // A request from another sidecar. It is answered only for this device's own code and route.
  serve(link, header, payload) {
    if (this.state !== 'running') return { ok: false, error: 'unknown' }
    if (header.op === 'profile' && header.code === this.code) {
      return { ok: true, code: this.code, profile: this.profile }
    }
    if (header.op === 'deliver' && header.route === this.profile.route) return this.incoming(link, payload)
    return { ok: false, error: 'unknown' }
  }

  incoming(link, envelope) {
    if (envelope.length === 0) return this.signed({ outcome: 'refused' })
    const packetID = crypto.randomUUID().toUpperCase()
    const event = { event: 'packet', packetID, ciphertext: envelope.toString('base64url') }
    // The app stops a sidecar that writes an over-long line; such an envelope is refused here instead.
    if (lineLength(event) >= LINE_LIMIT) return this.signed({ outcome: 'refused' })
    if (this.waitingPackets.size >= MAX_WAITING_PACKETS) return this.signed({ outcome: 'busy' })
    return new Promise((resolve) => {
      const timer = setTimeout(() => this.settlePacket(packetID, { outcome: 'offline' }), this.timeouts.ack)
      this.waitingPackets.set(packetID, { resolve, timer, link })
      this.send(event)
    })
  }

  connected(conn, info) {
    if (this.state === 'closing' || this.state === 'failed') {
      conn.on('error', () => {})
      conn.destroy()
      return
    }
    if (this.links.size >= MAX_CONNECTIONS && !this.evictIdle()) {
      conn.on('error', () => {})
      conn.destroy()
      return
    }
    const link = new Link(conn, info || null, {
      onrequest: (l, header, payload) => this.serve(l, header, payload),
      onclose: (l) => this.disconnected(l)
    })
    this.links.set(link.key, link)
    if (info && !this.watchedPeers.has(info)) {
      this.watchedPeers.add(info)
      info.on('topic', () => {
        const current = this.links.get(b4a.toString(info.publicKey, 'hex'))
        if (current) this.offer(current)
      })
    }
    this.offer(link)
  }

  disconnected(link) {
    if (this.links.get(link.key) === link) this.links.delete(link.key)
    for (const [packetID, waiting] of this.waitingPackets) {
      if (waiting.link === link) {
        this.waitingPackets.delete(packetID)
        clearTimeout(waiting.timer)
      }
    }
  }

  // A search needs free connection slots, or hyperswarm will not dial: idle links are let go for it.
  makeRoom() {
    while (this.links.size > MAX_CONNECTIONS - LOOKUP_HEADROOM && this.evictIdle()) {}
  }

  evictIdle() {
    let oldest = null
    for (const link of this.links.values()) {
      if (link.idle && (!oldest || link.lastActive < oldest.lastActive)) oldest = link
    }
    if (!oldest) return false
    oldest.destroy()
    return true
  }

  hasTopic(link, topic) {
    const info = (this.swarm && this.swarm.peers.get(link.key)) || link.peerInfo
    return !!info && info.topics.some((t) => b4a.equals(t, topic))
  }

  offer(link) {
    for (const search of this.searches) {
      if (this.hasTopic(link, search.topic)) search.offer(link)
    }
  }

  teardown() {
    const swarm = this.swarm
    if (!swarm) return Promise.resolve()
    return swarm.destroy().catch((err) => this.log('teardown: ' + err.message))
  }

  // Standard input closed: leave the network, briefly, then exit whatever happened.
  async close() {
    this.state = 'closing'
    for (const waiting of this.waitingPackets.values()) clearTimeout(waiting.timer)
    this.waitingPackets.clear()
    await withTimeout(this.teardown(), SHUTDOWN_GRACE).catch(() => {})
  }
}

function isLoopback(address) {
  return typeof address === 'string' && /^127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$/.test(address)
}

function withTimeout(promise, ms) {
  let timer
  return Promise.race([
    promise,
    new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error('timed out')), ms)
    })
  ]).finally(() => clearTimeout(timer))
}

module.exports = { Sidecar }
