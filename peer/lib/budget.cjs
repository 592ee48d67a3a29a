'use strict'
// What one peer may make this device's app do. Every accepted packet costs the app a durable write, so a
// proven sender is held to a budget per connection and across all of its connections, in packets and in
// bytes. Over budget it is answered "busy" at once and the app never hears of the packet.

// An honest device sends its outbox a few mails at a time, one after the other: a long queue of small
// mails (64) passes at once, then eight a second. A flood gets the same and is told "busy" past it.
const PACKET_BURST = 64
const PACKETS_PER_SECOND = 8
// Room for about twenty of the largest envelopes at once, then a quarter of a megabyte a second.
const BYTE_BURST = 4 * 1024 * 1024
const BYTES_PER_SECOND = 256 * 1024
// Senders remembered at once; a forgotten sender starts again with a full bucket, which costs at most
// one burst, and forgetting needs this many other proven (attested) senders.
const MAX_SENDERS = 1024

class TokenBucket {
  constructor(burst, perSecond, now = Date.now()) {
    this.burst = burst
    this.perSecond = perSecond
    this.tokens = burst
    this.at = now
  }

  refill(now) {
    this.tokens = Math.min(this.burst, this.tokens + ((now - this.at) * this.perSecond) / 1000)
    this.at = now
  }

  has(amount, now) {
    this.refill(now)
    return this.tokens >= amount
  }

  take(amount) {
    this.tokens -= amount
  }
}

// A pair of buckets, packets and bytes, charged together or not at all.
class Allowance {
  constructor(now) {
    this.packets = new TokenBucket(PACKET_BURST, PACKETS_PER_SECOND, now)
    this.bytes = new TokenBucket(BYTE_BURST, BYTES_PER_SECOND, now)
  }

  has(bytes, now) {
    return this.packets.has(1, now) && this.bytes.has(bytes, now)
  }

  take(bytes) {
    this.packets.take(1)
    this.bytes.take(bytes)
  }
}

class Budgets {
  constructor() {
    this.senders = new Map()
  }

  // Whether the connection may have one more packet looked at. Checking a sender costs signature checks,
  // so a connection's attempts that fail them are charged to it as well (chargeConnection).
  connectionHasRoom(link, now = Date.now()) {
    if (!link.allowance) link.allowance = new Allowance(now)
    return link.allowance.packets.has(1, now)
  }

  chargeConnection(link) {
    if (link.allowance) link.allowance.packets.take(1)
  }

  // Charges one packet of `bytes` to the connection's and the sender's allowance if both have room.
  admit(link, senderKey, bytes, now = Date.now()) {
    if (!link.allowance) link.allowance = new Allowance(now)
    let sender = this.senders.get(senderKey)
    if (!sender) {
      if (this.senders.size >= MAX_SENDERS) this.senders.delete(this.senders.keys().next().value)
      sender = new Allowance(now)
      this.senders.set(senderKey, sender)
    }
    if (!link.allowance.has(bytes, now) || !sender.has(bytes, now)) return false
    link.allowance.take(bytes)
    sender.take(bytes)
    return true
  }
}

module.exports = { Budgets, TokenBucket, PACKET_BURST, PACKETS_PER_SECOND, BYTE_BURST, BYTES_PER_SECOND }
