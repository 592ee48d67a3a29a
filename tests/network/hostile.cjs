'use strict'
// A hostile peer for the sidecar tests: a plain hyperswarm node on the testnet that reaches a sidecar
// through one of its topics and then writes whatever bytes a test wants.
const path = require('path')
const DHT = require('hyperdht')
const Hyperswarm = require('hyperswarm')

const PEER_LIB = path.resolve(__dirname, '..', '..', 'peer', 'lib')
const frames = require(path.join(PEER_LIB, 'frames.cjs'))
const topics = require(path.join(PEER_LIB, 'topics.cjs'))

// Each hostile connection comes from a node of its own (one connection per pair of peers).
async function connectHostile(network, topic) {
  const dht = new DHT({ bootstrap: network.bootstrap, host: network.bind, port: [0, 0], firewalled: false })
  const swarm = new Hyperswarm({ dht })
  try {
    const conn = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no connection')), 10000)
      swarm.once('connection', (c) => {
        clearTimeout(timer)
        resolve(c)
      })
      swarm.join(topic, { client: true, server: false })
    })
    conn.on('error', () => {})
    return new HostileConnection(conn, swarm)
  } catch (err) {
    await swarm.destroy()
    throw err
  }
}

class HostileConnection {
  constructor(conn, swarm) {
    this.conn = conn
    this.swarm = swarm
    this.reader = new frames.FrameReader()
    this.responses = []
    this.waiters = []
    this.closed = new Promise((resolve) => conn.on('close', resolve))
    conn.on('data', (chunk) => {
      for (const frame of this.reader.push(chunk)) {
        const waiter = this.waiters.shift()
        if (waiter) waiter(frame)
        else this.responses.push(frame)
      }
    })
  }

  send(bytes) {
    this.conn.write(bytes)
  }

  request(id, header, payload) {
    this.send(frames.encodeFrame(frames.REQUEST, id, header, payload))
  }

  destroy() {
    return this.swarm.destroy()
  }

  nextResponse() {
    if (this.responses.length) return Promise.resolve(this.responses.shift())
    return new Promise((resolve) => this.waiters.push(resolve))
  }
}

module.exports = { connectHostile, frames, topics }
