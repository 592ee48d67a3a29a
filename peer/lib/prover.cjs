'use strict'
// This device's connection proofs. Only the app holds the signing key, so the sidecar asks it for one
// proof per connection, when a connection first needs one ("prove" event, "proof" command), and keeps it
// for the life of the connection; needs that arrive while a request is out share it. The app's answer is
// checked under this device's own signing key before anything uses it: a wrong or late proof fails
// whatever needed it, and the next need asks again.
const crypto = require('crypto')
const proof = require('./proof.cjs')
const { Refusal } = require('./lookup.cjs')

// Requests out at once. Every new connection that names this device's route may ask for a proof, so the
// app never has more than this many to sign; past it the asker is told "unavailable".
const MAX_PENDING = 16

class Prover {
  // send(message): writes one event line to the app; signingKey: this device's, unpadded base64url.
  constructor({ send, signingKey, timeoutMs }) {
    this.send = send
    this.signingKey = signingKey
    this.timeoutMs = timeoutMs
    this.pending = new Map()
  }

  // Resolves with this device's proof for the link (86-character base64url) or rejects with a Refusal.
  forLink(link) {
    if (!link.ownProof) {
      const asked = this.ask(proof.proverChannel(link.conn))
      link.ownProof = asked
      asked.catch(() => {
        if (link.ownProof === asked) link.ownProof = null
      })
    }
    return link.ownProof
  }

  ask(channel) {
    if (!channel) return Promise.reject(new Refusal('unavailable'))
    if (this.pending.size >= MAX_PENDING) return Promise.reject(new Refusal('unavailable'))
    const proofID = crypto.randomUUID().toUpperCase()
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => this.settle(proofID, null), this.timeoutMs)
      this.pending.set(proofID, { resolve, reject, timer, channel })
      this.send({ event: 'prove', proofID, channel: channel.toString('base64url') })
    })
  }

  // The app's "proof" command. Unknown or late identifiers are ignored.
  answer({ proofID, signature }) {
    if (typeof proofID !== 'string') return
    this.settle(proofID, typeof signature === 'string' ? signature : null)
  }

  settle(proofID, signature) {
    const waiting = this.pending.get(proofID)
    if (!waiting) return
    this.pending.delete(proofID)
    clearTimeout(waiting.timer)
    if (signature !== null && proof.verifyProof(signature, waiting.channel, this.signingKey)) {
      waiting.resolve(signature)
    } else {
      waiting.reject(new Refusal('unavailable'))
    }
  }

  close() {
    for (const proofID of [...this.pending.keys()]) this.settle(proofID, null)
  }
}

module.exports = { Prover }
