'use strict'
// One search of a topic on behalf of a "resolve" or "deliver": every connected peer that announces the
// topic is asked once, in parallel, until one gives the value. Any announcer may be hostile, so a wrong
// answer only drops that candidate. A verdict (a verified peer's refusal, say) ends the search once the
// DHT lookup and the connections it started have settled with nothing better; otherwise the lookup is
// repeated, backing off, until the deadline gives the fallback word. Peers already connected that announced
// the topic before are asked first, and the DHT only when they do not give the value soon.
const MAX_CANDIDATES = 16
const KNOWN_PEERS_GRACE = 1000
const RETRY_FIRST = 250
const RETRY_MAX = 4000

class Refusal extends Error {
  constructor(word) {
    super(word)
    this.word = word
  }
}

// ask(link) resolves to { value }, { verdict: word } or undefined; verdicts is the order of preference.
function runLookup(sidecar, { topic, timeoutMs, ask, verdicts = [], fallback }) {
  return new Promise((resolve, reject) => {
    const search = { topic, asked: new Set(), inFlight: 0, settled: false, done: false, offer }
    const seen = new Set()
    let session = null
    let grace = null
    const deadline = setTimeout(() => finish(null, fallback), timeoutMs)

    function finish(value, word) {
      if (search.done) return
      search.done = true
      clearTimeout(deadline)
      clearTimeout(grace)
      sidecar.searches.delete(search)
      if (session) session.destroy().catch(() => {})
      if (word) reject(new Refusal(word))
      else resolve(value)
    }

    function settle() {
      if (search.done || !search.settled || search.inFlight > 0) return
      const word = verdicts.find((v) => seen.has(v))
      if (word) finish(null, word)
    }

    function offer(link) {
      if (search.done || search.asked.has(link.key) || search.asked.size >= MAX_CANDIDATES) return
      search.asked.add(link.key)
      search.inFlight++
      Promise.resolve()
        .then(() => ask(link))
        .catch(() => undefined)
        .then((outcome) => {
          search.inFlight--
          if (outcome && 'value' in outcome) finish(outcome.value)
          else {
            if (outcome && outcome.verdict) seen.add(outcome.verdict)
            if (!session && search.inFlight === 0) discover()
            settle()
          }
        })
    }

    function discover() {
      if (session || search.done) return
      clearTimeout(grace)
      sidecar.makeRoom()
      session = sidecar.swarm.join(topic, { client: true, server: false })
      repeat().catch(() => {})
    }

    async function repeat() {
      let delay = RETRY_FIRST
      while (!search.done) {
        await session.flushed()
        await sidecar.swarm.flush()
        if (search.done) return
        search.settled = true
        settle()
        await new Promise((r) => setTimeout(r, delay))
        delay = Math.min(delay * 2, RETRY_MAX)
        if (search.done) return
        search.settled = false
        session.refresh().catch(() => {})
      }
    }

    sidecar.searches.add(search)
    for (const link of sidecar.links.values()) {
      if (sidecar.hasTopic(link, topic)) offer(link)
    }
    if (search.inFlight === 0) discover()
    else grace = setTimeout(discover, KNOWN_PEERS_GRACE)
  })
}

module.exports = { runLookup, Refusal }
