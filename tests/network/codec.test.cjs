'use strict'
// The sidecar's readers of untrusted bytes, without a network: network.json, frames from peers, lines
// from the app.
const assert = require('node:assert/strict')
const path = require('node:path')
const { describe, test } = require('node:test')

const lib = path.resolve(__dirname, '..', '..', 'peer', 'lib')
const { parseNetwork, ConfigError } = require(path.join(lib, 'config.cjs'))
const { encodeFrame, FrameReader, FrameError, REQUEST, RESPONSE, MAX_BODY } = require(path.join(lib, 'frames.cjs'))
const { LineReader, LINE_LIMIT } = require(path.join(lib, 'lines.cjs'))

describe('network.json', () => {
  const refused = {
    'not JSON': '{bootstrap',
    'a list': '["127.0.0.1:1"]',
    'no bootstrap': '{"bind":"127.0.0.1"}',
    'an empty bootstrap': '{"bootstrap":[]}',
    'a bootstrap that is text': '{"bootstrap":"127.0.0.1:1"}',
    'an entry without a port': '{"bootstrap":["127.0.0.1"]}',
    'port zero': '{"bootstrap":["127.0.0.1:0"]}',
    'a port too large': '{"bootstrap":["127.0.0.1:70000"]}',
    'a bind that is not text': '{"bootstrap":["127.0.0.1:1"],"bind":1}',
    'a time-out of 40 s': '{"bootstrap":["127.0.0.1:1"],"timeouts":{"resolve":40000}}',
    'a time-out that is text': '{"bootstrap":["127.0.0.1:1"],"timeouts":{"ack":"5"}}'
  }
  for (const [name, text] of Object.entries(refused)) {
    test(`refuses ${name}`, () => assert.throws(() => parseNetwork(text), ConfigError))
  }

  test('reads a private network with shortened bounds', () => {
    const network = parseNetwork('{"bootstrap":["127.0.0.1:4000"],"bind":"127.0.0.1","timeouts":{"ack":500}}')
    assert.deepEqual(network.bootstrap, ['127.0.0.1:4000'])
    assert.equal(network.bind, '127.0.0.1')
    assert.deepEqual(network.timeouts, {
      start: 20000,
      resolve: 25000,
      deliver: 30000,
      ack: 500,
      proof: 5000,
      candidate: 2000
    })
  })
})

describe('frames', () => {
  test('a frame cut into single bytes is read once, when complete', () => {
    const bytes = encodeFrame(REQUEST, 7, { op: 'profile', code: '123456789' }, Buffer.from([1, 2, 3]))
    const reader = new FrameReader()
    const frames = []
    for (const byte of bytes) frames.push(...reader.push(Buffer.from([byte])))
    assert.equal(frames.length, 1)
    assert.deepEqual(frames[0].header, { op: 'profile', code: '123456789' })
    assert.deepEqual([...frames[0].payload], [1, 2, 3])
    assert.equal(frames[0].id, 7)
  })

  test('two frames in one chunk are both read, in order', () => {
    const chunk = Buffer.concat([encodeFrame(RESPONSE, 1, { ok: true }), encodeFrame(RESPONSE, 2, { ok: false })])
    assert.deepEqual(new FrameReader().push(chunk).map((f) => f.id), [1, 2])
  })

  test('a declared length beyond the cap is refused before its body arrives', () => {
    const prefix = Buffer.alloc(4)
    prefix.writeUInt32BE(MAX_BODY + 1)
    assert.throws(() => new FrameReader().push(prefix), FrameError)
  })

  test('a frame too large to send is not encoded', () => {
    assert.throws(() => encodeFrame(REQUEST, 1, {}, Buffer.alloc(MAX_BODY)), FrameError)
  })
})

describe('lines from the app', () => {
  test('an over-long line is dropped whole and the next line is read', () => {
    const lines = []
    const reader = new LineReader((line) => lines.push(line))
    reader.push(Buffer.from('{"a":1}\n' + 'x'.repeat(LINE_LIMIT - 1)))
    reader.push(Buffer.from('yy\n{"b":'))
    reader.push(Buffer.from('2}\n'))
    assert.deepEqual(lines, ['{"a":1}', '{"b":2}'])
  })

  test('a line one byte under the limit is read', () => {
    const lines = []
    const reader = new LineReader((line) => lines.push(line))
    reader.push(Buffer.from('z'.repeat(LINE_LIMIT - 1) + '\n'))
    assert.equal(lines[0].length, LINE_LIMIT - 1)
  })
})
