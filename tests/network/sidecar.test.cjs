'use strict'
// The peer sidecar against real sidecars and hostile peers on a local testnet (127.0.0.1 only).
const assert = require('node:assert/strict')
const crypto = require('node:crypto')
const fs = require('node:fs')
const path = require('node:path')
const { after, before, describe, test } = require('node:test')
const support = require('./support.cjs')
const { connectHostile, frames, topics, proof } = require('./hostile.cjs')

const TIMEOUTS = { start: 8000, resolve: 2500, deliver: 3000, ack: 1200, proof: 1000 }
const LINE_LIMIT = 163840

let testnet
const issuer = support.makeIssuer()
const rogueIssuer = support.makeIssuer()
const alice = support.makeDevice(issuer, '111111111')
const bob = support.makeDevice(issuer, '222222222')
const running = []

function launch(timeouts = TIMEOUTS) {
  const sidecar = new support.Sidecar(support.peerDirectory(testnet.network, timeouts))
  running.push(sidecar)
  return sidecar
}

async function started(device, timeouts) {
  const sidecar = launch(timeouts)
  const answer = await sidecar.start(device, issuer)
  assert.deepEqual({ ok: answer.ok, value: answer.value }, { ok: true, value: true })
  return sidecar
}

function envelope(size = 600) {
  return crypto.randomBytes(size)
}

// Answers the next packet the way the app does: with the device's receipt, or refused.
async function answerNextPacket(sidecar, device, { accept = true } = {}) {
  const packet = await sidecar.nextEvent()
  assert.equal(packet.event, 'packet')
  assert.match(packet.packetID, /^[0-9A-F-]{36}$/)
  const bytes = Buffer.from(packet.ciphertext, 'base64url')
  const ack = { id: crypto.randomUUID().toUpperCase(), op: 'ack', packetID: packet.packetID, accepted: accept }
  if (accept) ack.receipt = support.receipt(device, bytes)
  sidecar.writeLine(JSON.stringify(ack))
  return bytes
}

function deliver(sidecar, profile, bytes) {
  return sidecar.deliver(profile, bytes)
}

// Somewhere nobody announces: a fresh route and a key nobody holds.
function absentProfile() {
  const random = () => crypto.randomBytes(32).toString('base64url')
  return { route: random(), signingKey: random() }
}

function packetEvents(sidecar) {
  return sidecar.lines.filter((line) => JSON.parse(line).event === 'packet').length
}

async function timed(promise) {
  const started = Date.now()
  const value = await promise
  return { value, elapsed: Date.now() - started }
}

before(async () => {
  testnet = await support.startTestnet(3)
  support.assertLoopback(testnet.network)
})

after(async () => {
  await Promise.all(running.map((sidecar) => sidecar.stop()))
  if (testnet) await testnet.stop()
})

describe('two sidecars on a local testnet', () => {
  let a
  let b

  before(async () => {
    ;[a, b] = await Promise.all([started(alice), started(bob)])
  })

  test('resolve returns the verified profile published under the code', async () => {
    const answer = await a.request('resolve', { code: bob.code })
    assert.equal(answer.ok, true)
    assert.deepEqual(answer.value, bob.profile)
  })

  test('deliver hands the envelope over and answers with the receipt from the ack', async () => {
    const sent = envelope()
    const packet = b.nextEvent()
    const [answer] = await Promise.all([deliver(a, bob.profile, sent), packet.then((p) => b.ack(p))])
    const { ciphertext, sender } = await packet
    assert.deepEqual(Buffer.from(ciphertext, 'base64url'), sent)
    // The packet names its proven sender: code, profile, and the proof over this connection.
    assert.equal(sender.code, alice.code)
    assert.deepEqual(sender.profile, alice.profile)
    assert.equal(Buffer.from(sender.channel, 'base64url').length, 128)
    assert.equal(sender.proof, support.connectionProof(alice, Buffer.from(sender.channel, 'base64url')))
    assert.deepEqual(answer.value, support.receipt(bob, sent))
    assert.equal(answer.ok, true)
  })

  test('an envelope of the largest size the app can send arrives whole', async () => {
    const sent = envelope(120000)
    const [answer, received] = await Promise.all([
      deliver(a, bob.profile, sent),
      answerNextPacket(b, bob)
    ])
    assert.equal(answer.ok, true)
    assert.deepEqual(received, sent)
  })

  test('a refused packet is answered rejected at once, not at the deadline', async () => {
    const [{ value: answer, elapsed }] = await Promise.all([
      timed(deliver(a, bob.profile, envelope())),
      answerNextPacket(b, bob, { accept: false })
    ])
    assert.deepEqual([answer.ok, answer.error], [false, 'rejected'])
    assert.ok(elapsed < TIMEOUTS.deliver, `took ${elapsed} ms`)
  })

  test('a packet the app never acknowledges is answered offline after the ack bound', async () => {
    const pending = timed(deliver(a, bob.profile, envelope()))
    const packet = await b.nextEvent()
    assert.equal(packet.event, 'packet')
    const { value: answer, elapsed } = await pending
    assert.deepEqual([answer.ok, answer.error], [false, 'offline'])
    assert.ok(elapsed >= TIMEOUTS.ack - 100 && elapsed < TIMEOUTS.deliver, `took ${elapsed} ms`)
    // The late ack is ignored.
    b.writeLine(JSON.stringify({ id: crypto.randomUUID(), op: 'ack', packetID: packet.packetID, accepted: false }))
  })

  test('a recipient killed in the middle of a delivery gives offline within the bound', async () => {
    const dave = support.makeDevice(issuer, '141414141')
    const d = await started(dave)
    const pending = timed(deliver(a, dave.profile, envelope()))
    assert.equal((await d.nextEvent()).event, 'packet')
    d.child.kill('SIGKILL')
    const { value: answer, elapsed } = await pending
    assert.deepEqual([answer.ok, answer.error], [false, 'offline'])
    assert.ok(elapsed < TIMEOUTS.deliver + 1000, `took ${elapsed} ms`)
  })

  test('absent code and routes are offline within their bounds, and a ninth lookup is busy', async () => {
    const resolving = timed(a.request('resolve', { code: '999999999' }))
    const delivering = Array.from({ length: 7 }, () => timed(deliver(a, absentProfile(), envelope())))
    const ninth = await timed(deliver(a, absentProfile(), envelope()))
    assert.deepEqual([ninth.value.ok, ninth.value.error], [false, 'busy'])
    assert.ok(ninth.elapsed < 1000, `busy took ${ninth.elapsed} ms`)
    const resolved = await resolving
    assert.deepEqual([resolved.value.ok, resolved.value.error], [false, 'offline'])
    assert.ok(resolved.elapsed < TIMEOUTS.resolve + 1000, `resolve took ${resolved.elapsed} ms`)
    for (const delivered of await Promise.all(delivering)) {
      assert.deepEqual([delivered.value.ok, delivered.value.error], [false, 'offline'])
      assert.ok(delivered.elapsed < TIMEOUTS.deliver + 1000, `deliver took ${delivered.elapsed} ms`)
    }
  })

  test('a bogus announcer under the same code and route is skipped', async () => {
    // Same code and route as bob, own keys, attested by someone other than the issuer.
    const impostor = support.makeDevice(rogueIssuer, bob.code, { route: bob.profile.route })
    const mallory = launch()
    assert.equal((await mallory.start(impostor, issuer)).ok, true)
    // The impostor accepts everything with its own receipt.
    const impostorAcks = (async () => {
      for (;;) {
        const packet = await mallory.nextEvent()
        mallory.writeLine(JSON.stringify({
          id: crypto.randomUUID(), op: 'ack', packetID: packet.packetID, accepted: true,
          receipt: support.receipt(impostor, Buffer.from(packet.ciphertext, 'base64url'))
        }))
      }
    })()
    impostorAcks.catch(() => {})
    // A newcomer knows nobody yet and meets both announcers.
    const carol = await started(support.makeDevice(issuer, '333333333'))
    const resolved = await carol.request('resolve', { code: bob.code })
    assert.deepEqual(resolved.value, bob.profile)
    const sent = envelope()
    const [answer] = await Promise.all([deliver(carol, bob.profile, sent), answerNextPacket(b, bob)])
    assert.equal(answer.value, support.receipt(bob, sent))
    await mallory.stop()
  })

  test('an announcer alone with an attestation for another code is never taken', async () => {
    // Properly attested, but for 131313131, and announcing under 121212121.
    const other = support.makeDevice(issuer, '131313131')
    const trent = launch()
    const answer = await trent.start(other, issuer, { code: '121212121' })
    assert.equal(answer.ok, true)
    // Mail for the keys attested for 121212121 on that route: trent cannot prove them.
    const expected = support.makeDevice(issuer, '121212121', { route: other.profile.route })
    const [resolved, delivered] = await Promise.all([
      a.request('resolve', { code: '121212121' }),
      deliver(a, expected.profile, envelope())
    ])
    assert.deepEqual([resolved.ok, resolved.error], [false, 'offline'])
    assert.deepEqual([delivered.ok, delivered.error], [false, 'offline'])
    assert.equal(packetEvents(trent), 0)
    await trent.stop()
  })
})

describe('hostile peers', () => {
  const code = '444444444'
  const eve = support.makeDevice(issuer, '454545454')
  let b
  const links = []

  // A connection from a node of its own that speaks as the enrolled device eve.
  async function connect() {
    const link = await connectHostile(testnet.network, topics.codeTopic(code), eve)
    links.push(link)
    return link
  }

  before(async () => {
    b = await started(support.makeDevice(issuer, code))
  })

  after(() => Promise.all(links.map((link) => link.destroy())))

  test('answers only for its own code and route, and refuses an over-long envelope', async () => {
    const link = await connect()
    const foreignRoute = crypto.randomBytes(32).toString('base64url')
    link.request(1, { op: 'profile', code: '555555555' })
    link.request(2, link.deliverHeader(foreignRoute), envelope())
    link.request(3, { op: 'profile', code })
    link.request(4, { op: 'unknown' })
    link.request(6, { op: 'prove', route: foreignRoute })
    const responses = []
    for (let i = 0; i < 5; i++) responses.push(await link.nextResponse())
    const byId = new Map(responses.map((r) => [r.id, r.header]))
    assert.deepEqual(byId.get(1), { ok: false, error: 'unknown' })
    assert.deepEqual(byId.get(2), { ok: false, error: 'unknown' })
    assert.deepEqual(byId.get(4), { ok: false, error: 'unknown' })
    assert.deepEqual(byId.get(6), { ok: false, error: 'unknown' })
    assert.equal(byId.get(3).ok, true)
    const route = byId.get(3).profile.route

    // Its own route is proved, for this connection, seen from this end.
    link.request(7, { op: 'prove', route })
    const proved = await link.nextResponse()
    assert.equal(proved.id, 7)
    assert.equal(proved.header.ok, true)
    const signingKey = byId.get(3).profile.signingKey
    assert.ok(proof.verifyProof(proved.header.proof, proof.verifierChannel(link.conn), signingKey))

    // An envelope whose packet line would reach the app's line limit is refused; nothing reaches the app.
    const packetsBefore = packetEvents(b)
    link.request(5, link.deliverHeader(route), Buffer.alloc(Math.ceil((LINE_LIMIT * 3) / 4), 1))
    const refusal = await link.nextResponse()
    assert.equal(refusal.id, 5)
    assert.deepEqual(refusal.header, { ok: true, outcome: 'refused' })
    assert.equal(packetEvents(b), packetsBefore)
  })

  test('more requests under way than allowed are answered busy', async () => {
    const link = await connect()
    link.request(100, { op: 'profile', code })
    const { route } = (await link.nextResponse()).header.profile
    // Proof requests wait for an app that does not answer yet, so they stay under way.
    let heard
    const asked = new Promise((resolve) => (heard = resolve))
    b.prover = (event) => {
      heard(event)
      return null
    }
    for (let id = 1; id <= 9; id++) link.request(id, { op: 'prove', route })
    const first = await link.nextResponse()
    assert.equal(first.id, 9)
    assert.deepEqual(first.header, { ok: false, error: 'busy' })
    // The eight under way shared one question to the app, and all get its answer.
    const event = await asked
    b.prover = (heardEvent) => support.connectionProof(b.device, Buffer.from(heardEvent.channel, 'base64url'))
    const signature = b.prover(event)
    b.writeLine(JSON.stringify({ id: crypto.randomUUID(), op: 'proof', proofID: event.proofID, signature }))
    const rest = []
    for (let i = 0; i < 8; i++) rest.push(await link.nextResponse())
    assert.deepEqual(new Set(rest.map((r) => r.header.proof)), new Set([signature]))
  })

  test("the app's proof is checked before use, and a failed one is asked again", async () => {
    const link = await connect()
    link.request(100, { op: 'profile', code })
    const { route } = (await link.nextResponse()).header.profile
    const right = (event) => support.connectionProof(b.device, Buffer.from(event.channel, 'base64url'))
    const cases = {
      'another key': (event) => support.connectionProof(eve, Buffer.from(event.channel, 'base64url')),
      'a truncated signature': (event) => right(event).slice(0, 85),
      'the other direction': (event) => {
        const channel = Buffer.from(event.channel, 'base64url')
        const swapped = Buffer.concat([channel.subarray(0, 64), channel.subarray(96), channel.subarray(64, 96)])
        return support.connectionProof(b.device, swapped)
      },
      'no answer within the bound': () => null
    }
    try {
      for (const [name, prover] of Object.entries(cases)) {
        b.prover = prover
        const { header } = await link.ask({ op: 'prove', route })
        assert.deepEqual(header, { ok: false, error: 'unavailable' }, name)
      }
    } finally {
      b.prover = right
    }
    const { header } = await link.ask({ op: 'prove', route })
    assert.equal(header.ok, true)
    assert.ok(proof.verifyProof(header.proof, proof.verifierChannel(link.conn), b.device.profile.signingKey))
  })

  test('a sender whose app gives a wrong proof delivers nothing', async () => {
    const frank = support.makeDevice(issuer, '464646464')
    const f = await started(frank)
    f.prover = (event) => support.connectionProof(eve, Buffer.from(event.channel, 'base64url'))
    const packetsBefore = packetEvents(b)
    const answer = await deliver(f, b.device.profile, envelope())
    assert.deepEqual([answer.ok, answer.error], [false, 'unavailable'])
    assert.equal(packetEvents(b), packetsBefore)
  })

  test('malformed frames end the connection and the sidecar serves on', async () => {
    const tooLong = Buffer.alloc(4)
    tooLong.writeUInt32BE(frames.MAX_BODY + 1)
    const cases = {
      'length beyond the cap': tooLong,
      'length below the fixed part': Buffer.from([0, 0, 0, 3, 1, 2, 3]),
      'unknown kind': Buffer.from([0, 0, 0, 9, 7, 0, 0, 0, 1, 0, 2, 0x7b, 0x7d]),
      'header longer than the body': Buffer.from([0, 0, 0, 9, 1, 0, 0, 0, 1, 0, 200, 0x7b, 0x7d]),
      'header not JSON': Buffer.from([0, 0, 0, 10, 1, 0, 0, 0, 1, 0, 3, 0x7b, 0x7b, 0x7b]),
      'header a JSON array': Buffer.from([0, 0, 0, 9, 1, 0, 0, 0, 1, 0, 2, 0x5b, 0x5d])
    }
    await Promise.all(
      Object.entries(cases).map(async ([name, bytes]) => {
        const link = await connect()
        link.send(bytes)
        await Promise.race([
          link.closed,
          new Promise((resolve, reject) => setTimeout(() => reject(new Error(name + ': still open')), 5000))
        ])
      })
    )
    const c = await started(support.makeDevice(issuer, '666666666'))
    const resolved = await c.request('resolve', { code })
    assert.equal(resolved.ok, true)
  })
})

describe('the line protocol with the app', () => {
  test('malformed command lines are answered invalid or ignored, and nothing else is written', async () => {
    const sidecar = launch()
    const garbage = [
      'not json',
      '[1,2,3]',
      'null',
      '{"op":"resolve","code":"123456789"}',
      '{"id":5,"op":"resolve"}',
      'x'.repeat(LINE_LIMIT + 10)
    ]
    for (const line of garbage) sidecar.writeLine(line)
    const answers = await Promise.all([
      sidecar.request('frobnicate'),
      sidecar.request('resolve', { code: '123456789' }),
      sidecar.start({ code: '12345678', profile: bob.profile }, issuer),
      sidecar.request('start', { code: bob.code, profile: { route: 'x' }, issuerKey: issuer.key })
    ])
    assert.deepEqual(answers.map((a) => a.error), ['invalid', 'unavailable', 'invalid', 'invalid'])
    const device = support.makeDevice(issuer, '777777777')
    assert.equal((await sidecar.start(device, issuer)).value, true)
    const afterStart = await Promise.all([
      sidecar.request('resolve', { code: '12345' }),
      sidecar.request('deliver', { route: 'short', ciphertext: 'AAAA' }),
      sidecar.request('deliver', { route: bob.profile.route, ciphertext: 'AA==' }),
      sidecar.request('deliver', { route: bob.profile.route, ciphertext: 'AAAA' }),
      sidecar.request('deliver', { route: bob.profile.route, signingKey: 'short', ciphertext: 'AAAA' }),
      sidecar.start(device, issuer)
    ])
    assert.deepEqual(afterStart.map((a) => a.error), Array(6).fill('invalid'))
    sidecar.writeLine(JSON.stringify({ id: 'x', op: 'ack', packetID: 'nothing', accepted: true }))
    sidecar.writeLine(JSON.stringify({ id: 'y', op: 'proof', proofID: 'nothing', signature: 'A'.repeat(86) }))
    assert.equal((await sidecar.request('frobnicate')).error, 'invalid')
    for (const line of sidecar.lines) assert.ok(Buffer.byteLength(line) < LINE_LIMIT)
    assert.equal(sidecar.lines.length, 12)
  })

  test('start is unavailable when the network cannot be joined, never public', async () => {
    const device = support.makeDevice(issuer, '888888888')
    // A bootstrap nobody answers on (still loopback), and a file that does not name a network.
    const unreachable = new support.Sidecar(
      support.peerDirectory({ bootstrap: ['127.0.0.1:9'], bind: '127.0.0.1' }, { start: 1500 })
    )
    running.push(unreachable)
    const malformed = support.peerDirectory(testnet.network)
    fs.writeFileSync(path.join(malformed, 'network.json'), '{"bootstrap":"127.0.0.1:1"}')
    const broken = new support.Sidecar(malformed)
    running.push(broken)
    const answers = await Promise.all([unreachable.start(device, issuer), broken.start(device, issuer)])
    assert.deepEqual(answers.map((a) => a.error), ['unavailable', 'unavailable'])
  })

  test('the sidecar exits when its standard input closes', async () => {
    const idle = launch()
    const joined = await started(support.makeDevice(issuer, '101010101'))
    const codes = await Promise.all(
      [idle, joined].map(async (sidecar) => {
        const { value, elapsed } = await timed((sidecar.child.stdin.end(), sidecar.exited))
        assert.ok(elapsed < 4000, `took ${elapsed} ms`)
        return value
      })
    )
    assert.deepEqual(codes, [0, 0])
  })
})
