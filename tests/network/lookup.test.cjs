'use strict'
// One search against scripted candidates, without a network: how many it asks at once and per second,
// and what a wrong or silent candidate costs it in this search and the next.
const assert = require('node:assert/strict')
const path = require('node:path')
const { describe, test } = require('node:test')

const lib = path.resolve(__dirname, '..', '..', 'peer', 'lib')
const { runLookup, MAX_IN_FLIGHT, CANDIDATES_PER_SECOND } = require(path.join(lib, 'lookup.cjs'))
const { TimedOut } = require(path.join(lib, 'link.cjs'))

const TOPIC = Buffer.alloc(32, 1)

// Stands in for the sidecar: its links all announce TOPIC, the DHT finds nobody new, and penalties are
// recorded as the sidecar keeps them.
function fakeSidecar(keys) {
  const session = { flushed: async () => true, refresh: async () => {}, destroy: async () => {} }
  const sidecar = {
    links: new Map(keys.map((key) => [key, { key, closed: false }])),
    searches: new Set(),
    banned: new Set(),
    silent: new Set(),
    swarm: { join: () => session, flush: async () => true },
    hasTopic: () => true,
    makeRoom: () => {},
    isBanned: (key) => sidecar.banned.has(key),
    isSilent: (key) => sidecar.silent.has(key),
    penalize: (link, fault) => {
      if (fault === 'wrong') sidecar.banned.add(link.key)
      if (fault === 'silent') sidecar.silent.add(link.key)
    },
    deprioritize: () => {},
    log: () => {}
  }
  return sidecar
}

// A candidate script by key: 'value', 'none' (answers, but not with the value), 'wrong', or 'silent'
// (times out after `silence` ms).
function asker(scripts, { silence = 150 } = {}) {
  const record = { asked: [], inFlight: 0, maxInFlight: 0, times: [] }
  record.ask = async (link) => {
    record.asked.push(link.key)
    record.times.push(Date.now())
    record.inFlight++
    record.maxInFlight = Math.max(record.maxInFlight, record.inFlight)
    try {
      switch (scripts[link.key]) {
        case 'value':
          return { value: link.key }
        case 'none':
          return undefined
        case 'wrong':
          return { fault: 'wrong' }
        default:
          await new Promise((resolve) => setTimeout(resolve, silence))
          throw new TimedOut('timed out')
      }
    } finally {
      record.inFlight--
    }
  }
  return record
}

function search(sidecar, ask, timeoutMs = 10000) {
  return runLookup(sidecar, { name: 'test', topic: TOPIC, timeoutMs, ask, fallback: 'offline' })
}

describe('a search among hostile candidates', () => {
  test('keeps a few candidates in flight, asks a bounded number a second, and reaches the last', async () => {
    const keys = Array.from({ length: 64 }, (_, i) => `sybil${i}`).concat(['genuine'])
    const scripts = Object.fromEntries(keys.map((key, i) => [key, i % 2 ? 'wrong' : 'silent']))
    scripts.genuine = 'value'
    const record = asker(scripts)
    assert.equal(await search(fakeSidecar(keys), record.ask), 'genuine')
    assert.equal(record.asked.length, keys.length)
    assert.ok(record.maxInFlight <= MAX_IN_FLIGHT, `${record.maxInFlight} in flight`)
    // Over any one second: at most the rate, plus the burst a search may start with.
    for (const start of record.times) {
      const within = record.times.filter((t) => t >= start && t < start + 1000).length
      assert.ok(within <= CANDIDATES_PER_SECOND + MAX_IN_FLIGHT, `${within} asked within a second`)
    }
  })

  test('a wrong candidate is never asked again, and a silent one is asked after every other', async () => {
    const keys = ['silent1', 'wrong1', 'silent2', 'other1', 'other2']
    const sidecar = fakeSidecar(keys)
    const first = asker({ silent1: 'silent', wrong1: 'wrong', silent2: 'silent', other1: 'none', other2: 'none' })
    await assert.rejects(search(sidecar, first.ask, 1000), { word: 'offline' })
    assert.deepEqual([...sidecar.banned], ['wrong1'])

    // Asked in the order they are taken: the others first, the silent ones last, the wrong one never.
    const order = []
    const result = await search(sidecar, async (link) => {
      order.push(link.key)
      return link.key === 'other2' ? { value: 'found' } : undefined
    })
    assert.equal(result, 'found')
    assert.deepEqual(order, ['other1', 'other2', 'silent1', 'silent2'])
  })
})
