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
const { Budgets } = require('./budget.cjs')
const { Link } = require('./link.cjs')
const { runLookup, Refusal } = require('./lookup.cjs')
const proof = require('./proof.cjs')
const { Prover } = require('./prover.cjs')
const { codeTopic, routeTopic } = require('./topics.cjs')

const MAX_LOOKUPS = 8
const MAX_CONNECTIONS = 64
const LOOKUP_HEADROOM = 8
// Packets waiting for the app's ack, in all and from one proven sender, so that one sender cannot fill
// the app's queue while others wait.
const MAX_WAITING_PACKETS = 32
const MAX_WAITING_PER_SENDER = 4
const MAX_ID = 128
const MAX_PROFILE_MEMBER = 512
const SHUTDOWN_GRACE = 2000
// A "profile" or "prove" answer is a few hundred bytes; anything longer, or with a payload, is wrong.
const MAX_ANSWER_HEADER = 1024
// How long a candidate that stayed silent is asked after every other, and one that answered without
// the value (busy, say: it may be honest) after the others.
const SILENT_PENALTY = 5 * 60 * 1000
const UNHELPFUL_PENALTY = 60 * 1000
// Banned and silent Noise keys, and keys a node failed to prove, remembered at most (oldest go first).
const MAX_REMEMBERED = 65536
const MAX_SENDERS_PER_LINK = 4
const BUSY_LOG_INTERVAL = 10000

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
    this.waitingBySender = new Map()
    this.watchedPeers = new WeakSet()
    this.prover = null
    this.budgets = new Budgets()
    this.banned = new Set()
    this.silent = new Map()
    this.unproven = new Set()
    this.busyCount = 0
    this.busyLogged = 0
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
      case 'proof':
        if (this.prover) this.prover.answer(message)
        return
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
    this.prover = new Prover({ send: this.send, signingKey: own.signingKey, timeoutMs: network.timeouts.proof })
    const started = Date.now()
    this.log('starting on ' + (network.bootstrap ? 'a private network' : 'the public network'))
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
    this.log(`joined in ${Date.now() - started} ms`)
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
    // Banned nodes are refused before any handshake, whichever side dials.
    this.swarm = new Hyperswarm({
      dht,
      maxPeers: MAX_CONNECTIONS,
      firewall: (remotePublicKey) => this.banned.has(b4a.toString(remotePublicKey, 'hex'))
    })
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
      name: 'resolve',
      topic: codeTopic(code),
      timeoutMs: this.timeouts.resolve,
      fallback: 'offline',
      ask: async (link) => {
        const answer = await link.request({ op: 'profile', code }, null, this.timeouts.candidate)
        const { header } = answer
        if (!isSmallAnswer(answer)) return { fault: 'wrong' }
        if (header.ok === true) {
          // An announcer of the code topic answers only for its own code: a profile not attested for it
          // under the issuer key is a lie, not a mistake.
          const profile = checks.verifiedProfile(header.profile, code, this.issuerKey)
          return profile ? { value: profile } : { fault: 'wrong' }
        }
        return header.error === 'unknown' ? { fault: 'wrong' } : undefined
      }
    })
  }

  // Delivery goes to a key, not to a route: anyone can announce a route, sign it with its own attested
  // keys or replay the genuine profile, so the envelope goes only to a connection that proved the
  // recipient's expected signing key, and only such a connection's refusal counts as the recipient's.
  async deliver({ route, signingKey, ciphertext }) {
    if (!checks.base64URLData(route, 32) || !checks.base64URLData(signingKey, 32)) throw new Refusal('invalid')
    const envelope = checks.base64URL(ciphertext)
    if (!envelope || envelope.length === 0) throw new Refusal('invalid')
    if (envelope.length > ENVELOPE_LIMIT) throw new Refusal('rejected')
    const deadline = Date.now() + this.timeouts.deliver
    return runLookup(this, {
      name: 'deliver',
      topic: routeTopic(route),
      timeoutMs: this.timeouts.deliver,
      fallback: 'offline',
      verdicts: ['rejected', 'busy', 'offline'],
      ask: async (link) => {
        const proven = await this.proves(link, route, signingKey)
        if (proven !== true) return proven
        let ownProof
        try {
          ownProof = await this.prover.forLink(link)
        } catch {
          return { fail: 'unavailable' }
        }
        const request = { op: 'deliver', route, code: this.code, profile: this.profile, proof: ownProof }
        let answer
        try {
          answer = await link.request(request, envelope, Math.max(1, deadline - Date.now()))
        } catch {
          return undefined
        }
        const { header } = answer
        if (header.ok !== true) return undefined
        switch (header.outcome) {
          case 'accepted':
            return checks.verifyReceipt(header.receipt, envelope, signingKey) ? { value: header.receipt } : undefined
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

  // Whether the other end of `link` proved `signingKey` (true), or the lookup outcome for a candidate
  // that did not. The other end's answer is asked once per link and route; a TimedOut rejection passes on.
  async proves(link, route, signingKey) {
    if (link.provenKeys.has(signingKey)) return true
    if (this.unproven.has(link.key + ' ' + signingKey)) return { fault: 'failed' }
    let asked = link.remoteProofs.get(route)
    if (!asked) {
      asked = this.askProof(link, route)
      link.remoteProofs.set(route, asked)
    }
    let answer
    try {
      answer = await asked
    } finally {
      if (!answer || !answer.proof) link.remoteProofs.delete(route)
    }
    if (!answer || !answer.proof) return answer
    if (!proof.verifyProof(answer.proof, proof.verifierChannel(link.conn), signingKey)) {
      // A well-formed proof under other keys: another device on this route, or a replay. A Noise key
      // belongs to one sidecar run with one identity, so it will never prove this key.
      remember(this.unproven, link.key + ' ' + signingKey, MAX_REMEMBERED)
      return { fault: 'failed' }
    }
    link.provenKeys.add(signingKey)
    return true
  }

  async askProof(link, route) {
    const answer = await link.request({ op: 'prove', route }, null, this.timeouts.candidate)
    const { header } = answer
    if (!isSmallAnswer(answer)) return { fault: 'wrong' }
    if (header.ok === true) {
      return checks.base64URLData(header.proof, 64) ? { proof: header.proof } : { fault: 'wrong' }
    }
    // It announced the route topic, so it may not disown the route.
    return header.error === 'unknown' ? { fault: 'wrong' } : undefined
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
    this.forgetPacket(packetID, waiting)
    this.log(`packet ${result.outcome}, ${this.waitingPackets.size} still waiting`)
    waiting.resolve({ ok: true, ...result })
  }

  forgetPacket(packetID, waiting) {
    this.waitingPackets.delete(packetID)
    clearTimeout(waiting.timer)
    const count = this.waitingBySender.get(waiting.sender) - 1
    if (count > 0) this.waitingBySender.set(waiting.sender, count)
    else this.waitingBySender.delete(waiting.sender)
  }

  // A request from another sidecar. Each answer carries only what the asker needs: a profile only to a
  // search for this device's own code, a proof only to an asker that names this device's route.
  serve(link, header, payload) {
    if (this.state !== 'running' && this.state !== 'starting') return { ok: false, error: 'unavailable' }
    if (header.op === 'profile' && header.code === this.code) {
      return { ok: true, code: this.code, profile: this.profile }
    }
    if (header.op === 'prove' && header.route === this.profile.route) {
      return this.prover.forLink(link).then(
        (ownProof) => ({ ok: true, proof: ownProof }),
        () => ({ ok: false, error: 'unavailable' })
      )
    }
    if (header.op === 'deliver' && header.route === this.profile.route) return this.incoming(link, header, payload)
    // An honest peer asks only for what this device announces; this connection goes first for room.
    link.failed = true
    return { ok: false, error: 'unknown' }
  }

  // The sender of a "deliver" as this connection proves it: its profile attested for its code under the
  // issuer key, and its proof for this very connection. null when any of it fails.
  provenSender(link, { code, profile, proof: senderProof }) {
    if (!checks.isMailCode(code) || typeof senderProof !== 'string') return null
    const cacheKey = JSON.stringify([code, profile, senderProof])
    const known = link.senders.get(cacheKey)
    if (known) return known
    const checked = checks.verifiedProfile(profile, code, this.issuerKey)
    const channel = proof.verifierChannel(link.conn)
    if (!checked || !proof.verifyProof(senderProof, channel, checked.signingKey)) return null
    const sender = { code, profile: checked, channel: channel.toString('base64url'), proof: senderProof }
    remember(link.senders, cacheKey, MAX_SENDERS_PER_LINK, sender)
    return sender
  }

  incoming(link, header, envelope) {
    if (!this.budgets.connectionHasRoom(link)) {
      this.noteBusy()
      return { ok: true, outcome: 'busy' }
    }
    const sender = this.provenSender(link, header)
    if (!sender) {
      this.budgets.chargeConnection(link)
      return { ok: false, error: 'unproven' }
    }
    if (envelope.length === 0) return { ok: true, outcome: 'refused' }
    const packetID = crypto.randomUUID().toUpperCase()
    const event = { event: 'packet', packetID, ciphertext: envelope.toString('base64url'), sender }
    // The app stops a sidecar that writes an over-long line; such an envelope is refused here instead.
    if (lineLength(event) >= LINE_LIMIT) return { ok: true, outcome: 'refused' }
    const senderKey = sender.profile.signingKey
    if (
      this.waitingPackets.size >= MAX_WAITING_PACKETS ||
      (this.waitingBySender.get(senderKey) || 0) >= MAX_WAITING_PER_SENDER ||
      !this.budgets.admit(link, senderKey, envelope.length)
    ) {
      this.noteBusy()
      return { ok: true, outcome: 'busy' }
    }
    this.waitingBySender.set(senderKey, (this.waitingBySender.get(senderKey) || 0) + 1)
    return new Promise((resolve) => {
      const timer = setTimeout(() => this.settlePacket(packetID, { outcome: 'offline' }), this.timeouts.ack)
      this.waitingPackets.set(packetID, { resolve, timer, link, sender: senderKey })
      this.send(event)
    })
  }

  // Over-budget packets are counted, and said in the log at most once per BUSY_LOG_INTERVAL.
  noteBusy() {
    this.busyCount++
    const now = Date.now()
    if (now - this.busyLogged < BUSY_LOG_INTERVAL) return
    this.log(`busy: ${this.busyCount} packets over budget since ${this.busyLogged ? 'the last note' : 'start'}`)
    this.busyLogged = now
    this.busyCount = 0
  }

  // What a failed candidate of a search costs it. A wrong answer bans the node for the life of this
  // sidecar (hyperswarm's firewall then refuses it both ways); silence puts it last for a while. Either
  // way its connection goes, so that hostile announcers cannot hold the connection slots a search needs.
  penalize(link, fault) {
    if (fault === 'wrong') {
      remember(this.banned, link.key, MAX_REMEMBERED)
      const info = this.swarm && this.swarm.peers.get(link.key)
      if (info) info.ban(true)
      link.destroy()
      return
    }
    // Hyperswarm would otherwise dial it again at once; a later lookup that finds it again may still.
    const info = this.swarm && this.swarm.peers.get(link.key)
    if (info) info.reconnect(false)
    link.failed = true
    if (fault === 'silent') {
      remember(this.silent, link.key, MAX_REMEMBERED, Date.now() + SILENT_PENALTY)
      link.destroy()
    } else if (link.idle) {
      link.destroy()
    }
  }

  deprioritize(link) {
    if (!this.isSilent(link.key)) remember(this.silent, link.key, MAX_REMEMBERED, Date.now() + UNHELPFUL_PENALTY)
  }

  isBanned(key) {
    return this.banned.has(key)
  }

  isSilent(key) {
    const until = this.silent.get(key)
    if (until === undefined) return false
    if (until > Date.now()) return true
    this.silent.delete(key)
    return false
  }

  connected(conn, info) {
    if (this.state === 'closing' || this.state === 'failed') {
      conn.on('error', () => {})
      conn.destroy()
      return
    }
    if (this.banned.has(b4a.toString(conn.remotePublicKey, 'hex'))) {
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
    for (const [packetID, waiting] of [...this.waitingPackets]) {
      if (waiting.link === link) this.forgetPacket(packetID, waiting)
    }
  }

  // A search needs free connection slots, or hyperswarm will not dial: idle links are let go for it.
  makeRoom() {
    while (this.links.size > MAX_CONNECTIONS - LOOKUP_HEADROOM && this.evictIdle()) {}
  }

  // Lets go of an idle link: one that failed a search first, one that gave a search its value last, and
  // among equals the one idle longest.
  evictIdle() {
    const rank = (link) => (link.failed ? 0 : link.useful || link.provenKeys.size > 0 ? 2 : 1)
    let oldest = null
    for (const link of this.links.values()) {
      if (!link.idle) continue
      if (!oldest || rank(link) < rank(oldest)) oldest = link
      else if (rank(link) === rank(oldest) && link.lastActive < oldest.lastActive) oldest = link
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
    this.waitingBySender.clear()
    if (this.prover) this.prover.close()
    const started = Date.now()
    this.log('standard input closed: leaving the network')
    const left = await withTimeout(this.teardown(), SHUTDOWN_GRACE).then(
      () => true,
      () => false
    )
    this.log(`${left ? 'left the network' : 'leaving the network timed out'} in ${Date.now() - started} ms`)
  }
}

// A response to "profile" or "prove" within the small bound such answers need.
function isSmallAnswer({ headerLength, payload }) {
  return headerLength <= MAX_ANSWER_HEADER && payload.length === 0
}

// Adds to a bounded Set (value undefined) or Map, dropping the oldest entry when full.
function remember(collection, key, limit, value) {
  if (!collection.has(key) && collection.size >= limit) collection.delete(collection.keys().next().value)
  if (collection instanceof Map) collection.set(key, value)
  else collection.add(key)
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
