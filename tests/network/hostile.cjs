'use strict'
// A hostile device for the sidecar tests: a hyperswarm node of its own on the testnet, speaking for an
// enrolled device (support.makeDevice) or for nobody. It can announce any topic and answer "profile",
// "prove" and "deliver" as a test scripts it (handlers), dial any topic and write whatever frames or
// bytes a test wants, with its own valid connection proof where a test needs one.
const path = require('path')
const DHT = require('hyperdht')
const Hyperswarm = require('hyperswarm')
const support = require('./support.cjs')

const PEER_LIB = path.resolve(__dirname, '..', '..', 'peer', 'lib')
const frames = require(path.join(PEER_LIB, 'frames.cjs'))
const topics = require(path.join(PEER_LIB, 'topics.cjs'))
const proof = require(path.join(PEER_LIB, 'proof.cjs'))
const budget = require(path.join(PEER_LIB, 'budget.cjs'))

const CONNECT_TIMEOUT = 10000

function makeDHT(network) {
  support.assertLoopback(network)
  const dht = new DHT({ bootstrap: network.bootstrap, host: network.bind, port: [0, 0], firewalled: false })
  // Many hostile nodes may share it, each listening for network changes.
  dht.setMaxListeners(0)
  return dht
}

class HostileNode {
  // device: the identity it speaks for (or null); handlers: { profile, prove, deliver }, each
  // (header, payload, connection) → response header, a promise of one, or null to stay silent; an op
  // without a handler is never answered. dht: share one DHT node among many hostile nodes; keyPair: the
  // Noise key pair (a fresh one by default).
  constructor(network, { device = null, handlers = {}, dht = null, keyPair } = {}) {
    this.device = device
    this.handlers = handlers
    this.swarm = new Hyperswarm({ dht: dht || makeDHT(network), keyPair })
    this.connections = new Set()
    this.envelopes = 0
    this.requests = 0
    this.connectionWaiters = []
    this.swarm.on('connection', (conn) => {
      conn.on('error', () => {})
      const connection = new HostileConnection(conn, this)
      this.connections.add(connection)
      conn.on('close', () => this.connections.delete(connection))
      for (const waiter of this.connectionWaiters.splice(0)) waiter(connection)
    })
  }

  get publicKey() {
    return this.swarm.keyPair.publicKey
  }

  // Announces a topic and waits until the DHT holds the announcement.
  async announce(topic) {
    await this.swarm.join(topic, { server: true, client: false }).flushed()
  }

  // Dials whoever announces `topic`; resolves with the first connection that opens.
  connect(topic) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no connection')), CONNECT_TIMEOUT)
      this.connectionWaiters.push((connection) => {
        clearTimeout(timer)
        resolve(connection)
      })
      this.swarm.join(topic, { client: true, server: false })
    })
  }

  async serve(connection, { id, header, payload }) {
    this.requests++
    if (header.op === 'deliver' && header.route !== undefined) this.envelopes += payload.length > 0 ? 1 : 0
    const handler = this.handlers[header.op]
    if (!handler) return
    const response = await handler(header, payload, connection)
    if (response) connection.send(frames.encodeFrame(frames.RESPONSE, id, response))
  }

  destroy() {
    return this.swarm.destroy().catch(() => {})
  }
}

class HostileConnection {
  constructor(conn, node) {
    this.conn = conn
    this.node = node
    this.reader = new frames.FrameReader()
    this.responses = []
    this.waiters = []
    this.pending = new Map()
    this.nextId = 1
    this.closed = new Promise((resolve) => conn.on('close', resolve))
    conn.on('data', (chunk) => {
      let got
      try {
        got = this.reader.push(chunk)
      } catch {
        conn.destroy()
        return
      }
      for (const frame of got) {
        if (frame.kind === frames.REQUEST) {
          node.serve(this, frame).catch(() => {})
        } else if (this.pending.has(frame.id)) {
          const resolve = this.pending.get(frame.id)
          this.pending.delete(frame.id)
          resolve(frame)
        } else {
          const waiter = this.waiters.shift()
          if (waiter) waiter(frame)
          else this.responses.push(frame)
        }
      }
    })
  }

  send(bytes) {
    this.conn.write(bytes)
  }

  // Writes a request under a chosen id; its response comes through nextResponse().
  request(id, header, payload) {
    this.send(frames.encodeFrame(frames.REQUEST, id, header, payload))
  }

  // Writes a request and resolves with its response frame.
  ask(header, payload) {
    const id = 0x10000000 + this.nextId++
    return new Promise((resolve) => {
      this.pending.set(id, resolve)
      this.request(id, header, payload)
    })
  }

  nextResponse() {
    if (this.responses.length) return Promise.resolve(this.responses.shift())
    return new Promise((resolve) => this.waiters.push(resolve))
  }

  // This end's channel (its Noise key first) and the device's proof over it.
  get channel() {
    return proof.proverChannel(this.conn)
  }

  proof(device = this.node.device) {
    return support.connectionProof(device, this.channel)
  }

  // A "deliver" header as the device sends it on this connection; overrides replace members.
  deliverHeader(route, overrides = {}) {
    const { code, profile } = this.node.device
    return { op: 'deliver', route, code, profile, proof: this.proof(), ...overrides }
  }

  destroy() {
    return this.node.destroy()
  }
}

// A connection from a node of its own (one connection per pair of peers), optionally speaking as device.
async function connectHostile(network, topic, device = null) {
  const node = new HostileNode(network, { device })
  try {
    return await node.connect(topic)
  } catch (err) {
    await node.destroy()
    throw err
  }
}

module.exports = { HostileNode, HostileConnection, connectHostile, makeDHT, frames, topics, proof, budget }
