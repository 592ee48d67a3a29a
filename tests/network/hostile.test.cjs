'use strict'
// Enrolled devices that attack other devices through the peer network, against real sidecars on a local
// testnet (127.0.0.1 only): route takeover, replayed profiles, senders that cannot prove who they are,
// Sybil announcers and a flood.
const assert = require('node:assert/strict')
const crypto = require('node:crypto')
const DHT = require('hyperdht')
const { after, before, describe, test } = require('node:test')
const support = require('./support.cjs')
const { HostileNode, connectHostile, makeDHT, topics, proof, budget } = require('./hostile.cjs')

const TIMEOUTS = { start: 8000, resolve: 4000, deliver: 4000, ack: 1500, candidate: 1000 }

let testnet
const issuer = support.makeIssuer()
const rogueIssuer = support.makeIssuer()
const running = []
const hostile = []

let nextCode = 300000000
function device(options) {
  return support.makeDevice(issuer, String(nextCode++), options)
}

async function started(who, timeouts = TIMEOUTS) {
  const sidecar = new support.Sidecar(support.peerDirectory(testnet.network, timeouts))
  running.push(sidecar)
  const answer = await sidecar.start(who, issuer)
  assert.deepEqual({ ok: answer.ok, value: answer.value }, { ok: true, value: true })
  return sidecar
}

function node(options) {
  const created = new HostileNode(testnet.network, options)
  hostile.push(created)
  return created
}

// Acknowledges every packet as the app does; returns the list of packets seen, which grows.
function acceptAll(sidecar) {
  const packets = []
  ;(async () => {
    for (;;) {
      const packet = await sidecar.nextEvent()
      if (packet.event !== 'packet') continue
      packets.push(packet)
      sidecar.ack(packet)
    }
  })()
  return packets
}

function packetEvents(sidecar) {
  return sidecar.lines.filter((line) => JSON.parse(line).event === 'packet').length
}

function envelope(size = 600) {
  return crypto.randomBytes(size)
}

async function timed(promise) {
  const begun = Date.now()
  const value = await promise
  return { value, elapsed: Date.now() - begun }
}

before(async () => {
  testnet = await support.startTestnet(3)
  support.assertLoopback(testnet.network)
})

after(async () => {
  await Promise.all(hostile.map((n) => n.destroy()))
  await Promise.all(running.map((sidecar) => sidecar.stop()))
  if (testnet) await testnet.stop()
})

describe('delivery goes to the key, not the route', () => {
  test('an attacker with its own attested keys on the route gets nothing; the owner gets every mail', async () => {
    const victim = device()
    const v = await started(victim)
    const seen = acceptAll(v)
    // Enrolled under a code of its own, it signs the victim's route and answers everything at once.
    const attacker = device({ route: victim.profile.route })
    const mallory = node({
      device: attacker,
      handlers: {
        profile: () => ({ ok: true, code: attacker.code, profile: attacker.profile }),
        prove: (header, payload, connection) => ({ ok: true, proof: connection.proof() }),
        deliver: (header, payload) => ({ ok: true, outcome: 'accepted', receipt: support.receipt(attacker, payload) })
      }
    })
    await mallory.announce(topics.routeTopic(victim.profile.route))
    await mallory.announce(topics.codeTopic(victim.code))
    const sender = await started(device())
    for (let i = 0; i < 6; i++) {
      const sent = envelope()
      const { value: answer, elapsed } = await timed(sender.deliver(victim.profile, sent))
      assert.deepEqual([answer.ok, answer.value], [true, support.receipt(victim, sent)], `delivery ${i}`)
      assert.ok(elapsed < TIMEOUTS.deliver, `delivery ${i} took ${elapsed} ms`)
    }
    assert.equal(seen.length, 6)
    assert.ok(mallory.requests > 0, 'the attacker was never asked')
    assert.equal(mallory.envelopes, 0)
  })

  test("a replay of an offline victim's profile and proof gets no envelope and no verdict", async () => {
    const victim = device()
    const v = await started(victim)
    // The replayer takes the victim's proof on a connection of its own, then replays it with the
    // victim's exact profile, and refuses whatever reaches it.
    const copied = await connectHostile(testnet.network, topics.routeTopic(victim.profile.route))
    hostile.push(copied.node)
    const { header } = await copied.ask({ op: 'prove', route: victim.profile.route })
    assert.equal(header.ok, true)
    const replayer = node({
      handlers: {
        profile: () => ({ ok: true, code: victim.code, profile: victim.profile }),
        prove: () => ({ ok: true, proof: header.proof }),
        deliver: () => ({ ok: true, outcome: 'refused' })
      }
    })
    await replayer.announce(topics.routeTopic(victim.profile.route))
    await v.stop()
    const sender = await started(device())
    const answers = []
    for (let i = 0; i < 3; i++) answers.push((await sender.deliver(victim.profile, envelope())).error)
    assert.deepEqual(answers, ['offline', 'offline', 'offline'])
    assert.ok(replayer.requests > 0, 'the replayer was never asked')
    assert.equal(replayer.envelopes, 0)
  })
})

describe('the sender of a packet is the proven peer of its connection', () => {
  const eve = device()
  const other = device()
  const rogue = support.makeDevice(rogueIssuer, '333333331')
  let victim
  let v
  let link

  before(async () => {
    victim = device()
    v = await started(victim)
  })

  test('a sender that cannot prove its profile on this connection is unproven and never reaches the app', async () => {
    const topic = topics.routeTopic(victim.profile.route)
    // A proof made on an earlier connection between the same two Noise keys.
    const keyPair = DHT.keyPair()
    const earlier = node({ device: eve, keyPair })
    const stale = (await earlier.connect(topic)).proof()
    await earlier.destroy()
    await new Promise((resolve) => setTimeout(resolve, 300))
    link = await node({ device: eve, keyPair }).connect(topic)
    // A proof made by the same device on another connection to the same sidecar.
    const elsewhere = await node({ device: eve }).connect(topic)
    const reversed = support.connectionProof(eve, proof.verifierChannel(link.conn))
    const cases = {
      'a wrong key': { proof: link.proof(other) },
      'a proof from another connection': { proof: elsewhere.proof() },
      'a stale proof from an earlier connection': { proof: stale },
      'a truncated proof': { proof: link.proof().slice(0, 85) },
      'a proof for the other direction': { proof: reversed },
      'no proof': { proof: undefined },
      "another device's profile with its code": { code: other.code, profile: other.profile },
      'an attestation for another code': { code: '333333332' },
      'an attestation by another issuer': { code: rogue.code, profile: rogue.profile, proof: link.proof(rogue) }
    }
    for (const [name, overrides] of Object.entries(cases)) {
      const { header } = await link.ask(link.deliverHeader(victim.profile.route, overrides), envelope())
      assert.deepEqual(header, { ok: false, error: 'unproven' }, name)
    }
    assert.equal(packetEvents(v), 0)
  })

  test('the packet names the proven sender, and the answer names nobody', async () => {
    const sent = envelope()
    const packet = v.nextEvent()
    const answered = link.ask(link.deliverHeader(victim.profile.route), sent)
    const { sender, ciphertext } = await packet
    assert.deepEqual(Buffer.from(ciphertext, 'base64url'), sent)
    assert.deepEqual(sender, {
      code: eve.code,
      profile: eve.profile,
      channel: link.channel.toString('base64url'),
      proof: link.proof()
    })
    v.ack(await packet)
    const { header } = await answered
    assert.deepEqual(header, { ok: true, outcome: 'accepted', receipt: support.receipt(victim, sent) })
  })
})

describe('64 Sybil announcers', () => {
  const SYBILS = 64
  const timeouts = { ...TIMEOUTS, resolve: 12000, deliver: 12000 }
  let victim
  let sender
  let seen

  // Half stay silent; the others lie in turn: their own profile and proof, garbage, a replay.
  function behaviour(index, sybil) {
    if (index % 2 === 0) return {}
    switch ((index >> 1) % 3) {
      case 0:
        return {
          profile: () => ({ ok: true, code: sybil.code, profile: sybil.profile }),
          prove: (header, payload, connection) => ({ ok: true, proof: connection.proof() })
        }
      case 1:
        return {
          profile: () => ({ ok: true, profile: 'x'.repeat(2000) }),
          prove: () => ({ ok: true, proof: 'x' })
        }
      default:
        return {
          profile: () => ({ ok: true, code: victim.code, profile: { ...victim.profile, route: sybil.profile.route } }),
          prove: () => ({ ok: true, proof: crypto.randomBytes(64).toString('base64url') })
        }
    }
  }

  before(async () => {
    victim = device()
    seen = acceptAll(await started(victim))
    const dht = makeDHT(testnet.network)
    await Promise.all(
      Array.from({ length: SYBILS }, async (_, index) => {
        const sybil = device({ route: victim.profile.route })
        const created = node({ device: sybil, dht, handlers: behaviour(index, sybil) })
        await created.announce(topics.codeTopic(victim.code))
        await created.announce(topics.routeTopic(victim.profile.route))
      })
    )
    sender = await started(device(), timeouts)
  })

  test('resolve finds the genuine profile every time', async () => {
    for (let i = 0; i < 3; i++) {
      const { value: answer, elapsed } = await timed(sender.request('resolve', { code: victim.code }))
      assert.deepEqual([answer.ok, answer.value], [true, victim.profile], `resolve ${i} (${elapsed} ms)`)
    }
  })

  test('deliver reaches the genuine device every time', async () => {
    for (let i = 0; i < 3; i++) {
      const sent = envelope()
      const { value: answer, elapsed } = await timed(sender.deliver(victim.profile, sent))
      assert.deepEqual([answer.ok, answer.value], [true, support.receipt(victim, sent)], `deliver ${i} (${elapsed} ms)`)
    }
    assert.equal(seen.length, 3)
  })
})

describe('a flood from one enrolled device', () => {
  const FLOOD = 5000
  const HONEST = 10
  const IN_FLIGHT = 8

  test("an honest contact's mail arrives while the flooder is mostly told busy", async () => {
    const victim = device()
    const v = await started(victim)
    const seen = acceptAll(v)
    const flooder = device()
    const link = await node({ device: flooder }).connect(topics.routeTopic(victim.profile.route))
    const honest = await started(device())
    const begun = Date.now()

    const outcomes = new Map()
    const flood = (async () => {
      let sent = 0
      const header = link.deliverHeader(victim.profile.route)
      const worker = async () => {
        while (sent < FLOOD) {
          sent++
          const { header: answer } = await link.ask(header, envelope(256))
          const word = answer.ok ? answer.outcome : answer.error
          outcomes.set(word, (outcomes.get(word) || 0) + 1)
        }
      }
      await Promise.all(Array.from({ length: IN_FLIGHT }, worker))
    })()
    const delivered = []
    for (let i = 0; i < HONEST; i++) {
      const mail = envelope()
      const answer = await honest.deliver(victim.profile, mail)
      delivered.push(answer.value === support.receipt(victim, mail))
    }
    await flood
    const seconds = (Date.now() - begun) / 1000

    assert.deepEqual(delivered, Array(HONEST).fill(true))
    const flooded = seen.filter((packet) => packet.sender.code === flooder.code).length
    // The sender's budget: a burst, then a steady rate.
    const bound = budget.PACKET_BURST + budget.PACKETS_PER_SECOND * Math.ceil(seconds)
    assert.ok(flooded <= bound, `${flooded} flood packets in ${seconds} s`)
    assert.ok((outcomes.get('busy') || 0) >= 0.9 * FLOOD, JSON.stringify([...outcomes]))
  })
})
