'use strict'
// One connection to another sidecar, shared by every topic the two have in common, carrying small
// requests and responses in frames. Both directions are capped: requests the other side may have under
// way, bytes waiting to be written to it, and the size of every frame.
const b4a = require('b4a')
const { encodeFrame, FrameReader, REQUEST, RESPONSE } = require('./frames.cjs')

const MAX_INCOMING = 8
const MAX_OUTGOING = 64
const MAX_WRITE_BUFFER = 4 * 1024 * 1024

class LinkClosed extends Error {}
class TimedOut extends Error {}

class Link {
  // onrequest(link, header, payload) → Promise of a response header; onclose(link).
  constructor(conn, peerInfo, { onrequest, onclose }) {
    this.conn = conn
    this.peerInfo = peerInfo
    this.key = b4a.toString(conn.remotePublicKey, 'hex')
    this.reader = new FrameReader()
    this.onrequest = onrequest
    this.onclose = onclose
    this.nextId = 1
    this.outgoing = new Map()
    this.incoming = 0
    this.lastActive = Date.now()
    this.closed = false
    // What this connection has shown: this end's proof (a promise, asked of the app once), the other
    // end's proofs by the route they were asked for, the signing keys it proved, the senders it proved.
    this.ownProof = null
    this.remoteProofs = new Map()
    this.provenKeys = new Set()
    this.senders = new Map()
    this.allowance = null
    // Whether it failed a search (let go first) or gave one its value (let go last).
    this.failed = false
    this.useful = false
    conn.on('error', () => {})
    conn.on('data', (chunk) => this.ondata(chunk))
    conn.on('close', () => this.close())
  }

  hasTopic(topic) {
    return this.peerInfo !== null && this.peerInfo.topics.some((t) => b4a.equals(t, topic))
  }

  get idle() {
    return this.incoming === 0 && this.outgoing.size === 0
  }

  // Sends one request; resolves with { header, headerLength, payload } or rejects (LinkClosed, TimedOut,
  // too many).
  request(header, payload, timeoutMs) {
    if (this.closed) return Promise.reject(new LinkClosed('closed'))
    if (this.outgoing.size >= MAX_OUTGOING) return Promise.reject(new Error('too many requests'))
    const id = this.nextId
    this.nextId = this.nextId >= 0xffffffff ? 1 : this.nextId + 1
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.outgoing.delete(id)
        reject(new TimedOut('timed out'))
      }, timeoutMs)
      this.outgoing.set(id, { resolve, reject, timer })
      if (!this.write(encodeFrame(REQUEST, id, header, payload))) {
        this.finish(id, null, new LinkClosed('closed'))
      }
    })
  }

  finish(id, result, error) {
    const waiting = this.outgoing.get(id)
    if (!waiting) return
    this.outgoing.delete(id)
    clearTimeout(waiting.timer)
    if (error) waiting.reject(error)
    else waiting.resolve(result)
  }

  write(frame) {
    if (this.closed) return false
    this.lastActive = Date.now()
    this.conn.write(frame)
    if (this.conn.writableLength > MAX_WRITE_BUFFER) {
      this.destroy()
      return false
    }
    return true
  }

  ondata(chunk) {
    if (this.closed) return
    this.lastActive = Date.now()
    let frames
    try {
      frames = this.reader.push(chunk)
    } catch {
      this.destroy()
      return
    }
    for (const frame of frames) {
      if (this.closed) return
      if (frame.kind === RESPONSE) this.finish(frame.id, frame)
      else this.answer(frame)
    }
  }

  answer({ id, header, payload }) {
    if (this.incoming >= MAX_INCOMING) {
      this.write(encodeFrame(RESPONSE, id, { ok: false, error: 'busy' }))
      return
    }
    this.incoming++
    Promise.resolve()
      .then(() => this.onrequest(this, header, payload))
      .catch(() => ({ ok: false, error: 'unknown' }))
      .then((response) => {
        this.incoming--
        this.write(encodeFrame(RESPONSE, id, response))
      })
  }

  destroy() {
    if (!this.closed) this.conn.destroy()
    this.close()
  }

  close() {
    if (this.closed) return
    this.closed = true
    for (const id of [...this.outgoing.keys()]) this.finish(id, null, new LinkClosed('closed'))
    this.onclose(this)
  }
}

module.exports = { Link, LinkClosed, TimedOut }
