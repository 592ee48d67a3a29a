'use strict'
// The peer sidecar against real sidecars and hostile peers on a local testnet (127.0.0.1 only).
const assert = require('node:assert/strict')
const crypto = require('node:crypto')
const fs = require('node:fs')
const path = require('node:path')
const { after, before, describe, test } = require('node:test')
const support = require('./support.cjs')
const { connectHostile, frames, topics } = require('./hostile.cjs')

const TIMEOUTS = { start: 8000, resolve: 2500, deliver: 3000, ack: 1200 }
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

function deliver(sidecar, route, bytes) {
  return sidecar.request('deliver', { route, ciphertext: bytes.toString('base64url') })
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
    const [answer, received] = await Promise.all([
      deliver(a, bob.profile.route, sent),
      answerNextPacket(b, bob)
    ])
    assert.deepEqual(received, sent)
    assert.deepEqual(answer.value, support.receipt(bob, sent))
    assert.equal(answer.ok, true)
  })

  test('an envelope of the largest size the app can send arrives whole', async () => {
    const sent = envelope(120000)
    const [answer, received] = await Promise.all([
      deliver(a, bob.profile.route, sent),
      answerNextPacket(b, bob)
    ])
    assert.equal(answer.ok, true)
    assert.deepEqual(received, sent)
  })

  test('a refused packet is answered rejected at once, not at the deadline', async () => {
    const [{ value: answer, elapsed }] = await Promise.all([
      timed(deliver(a, bob.profile.route, envelope())),
      answerNextPacket(b, bob, { accept: false })
    ])
    assert.deepEqual([answer.ok, answer.error], [false, 'rejected'])
    assert.ok(elapsed < TIMEOUTS.deliver, `took ${elapsed} ms`)
  })

  test('a packet the app never acknowledges is answered offline after the ack bound', async () => {
    const pending = timed(deliver(a, bob.profile.route, envelope()))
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
    const pending = timed(deliver(a, dave.profile.route, envelope()))
    assert.equal((await d.nextEvent()).event, 'packet')
    d.child.kill('SIGKILL')
    const { value: answer, elapsed } = await pending
    assert.deepEqual([answer.ok, answer.error], [false, 'offline'])
    assert.ok(elapsed < TIMEOUTS.deliver + 1000, `took ${elapsed} ms`)
  })

  test('absent code and routes are offline within their bounds, and a ninth lookup is busy', async () => {
    const absentRoute = () => crypto.randomBytes(32).toString('base64url')
    const resolving = timed(a.request('resolve', { code: '999999999' }))
    const delivering = Array.from({ length: 7 }, () => timed(deliver(a, absentRoute(), envelope())))
    const ninth = await timed(deliver(a, absentRoute(), envelope()))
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
    assert.equal((await mallory.request('start', {
      code: impostor.code, profile: impostor.profile, issuerKey: issuer.key
    })).ok, true)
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
    const [answer] = await Promise.all([deliver(carol, bob.profile.route, sent), answerNextPacket(b, bob)])
    assert.equal(answer.value, support.receipt(bob, sent))
    await mallory.stop()
  })

  test('an announcer alone with an attestation for another code is never taken', async () => {
    // Properly attested, but for 131313131, and announcing under 121212121.
    const other = support.makeDevice(issuer, '131313131')
    const trent = launch()
    const answer = await trent.request('start', { code: '121212121', profile: other.profile, issuerKey: issuer.key })
    assert.equal(answer.ok, true)
    const [resolved, delivered] = await Promise.all([
      a.request('resolve', { code: '121212121' }),
      deliver(a, other.profile.route, envelope()),
      answerNextPacket(trent, other)
    ])
    assert.deepEqual([resolved.ok, resolved.error], [false, 'offline'])
    assert.deepEqual([delivered.ok, delivered.error], [false, 'offline'])
    await trent.stop()
  })
})

describe('hostile peers', () => {
  const code = '444444444'
  let b
  const links = []

  async function connect() {
    const link = await connectHostile(testnet.network, topics.codeTopic(code))
    links.push(link)
    return link
  }

  before(async () => {
    b = await started(support.makeDevice(issuer, code))
  })

  after(() => Promise.all(links.map((link) => link.destroy())))

  test('answers only for its own code and route, and refuses an over-long envelope', async () => {
    const link = await connect()
    link.request(1, { op: 'profile', code: '555555555' })
    link.request(2, { op: 'deliver', route: crypto.randomBytes(32).toString('base64url') }, envelope())
    link.request(3, { op: 'profile', code })
    link.request(4, { op: 'unknown' })
    const responses = []
    for (let i = 0; i < 4; i++) responses.push(await link.nextResponse())
    const byId = new Map(responses.map((r) => [r.id, r.header]))
    assert.deepEqual(byId.get(1), { ok: false, error: 'unknown' })
    assert.deepEqual(byId.get(2), { ok: false, error: 'unknown' })
    assert.deepEqual(byId.get(4), { ok: false, error: 'unknown' })
    assert.equal(byId.get(3).ok, true)
    const route = byId.get(3).profile.route

    // An envelope whose packet line would reach the app's line limit is refused; nothing reaches the app.
    const linesBefore = b.lines.length
    link.request(5, { op: 'deliver', route }, Buffer.alloc(Math.ceil((LINE_LIMIT * 3) / 4), 1))
    const refusal = await link.nextResponse()
    assert.equal(refusal.id, 5)
    assert.equal(refusal.header.outcome, 'refused')
    assert.equal(b.lines.length, linesBefore)
  })

  test('more requests under way than allowed are answered busy', async () => {
    const link = await connect()
    link.request(100, { op: 'profile', code })
    const { route } = (await link.nextResponse()).header.profile
    // Deliveries wait for an ack that never comes, so they stay under way.
    for (let id = 1; id <= 9; id++) link.request(id, { op: 'deliver', route }, envelope(64))
    const first = await link.nextResponse()
    assert.equal(first.id, 9)
    assert.deepEqual(first.header, { ok: false, error: 'busy' })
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
      sidecar.start(device, issuer)
    ])
    assert.deepEqual(afterStart.map((a) => a.error), ['invalid', 'invalid', 'invalid', 'invalid'])
    sidecar.writeLine(JSON.stringify({ id: 'x', op: 'ack', packetID: 'nothing', accepted: true }))
    assert.equal((await sidecar.request('frobnicate')).error, 'invalid')
    for (const line of sidecar.lines) assert.ok(Buffer.byteLength(line) < LINE_LIMIT)
    assert.equal(sidecar.lines.length, 10)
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
