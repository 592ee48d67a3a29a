'use strict'
// One search of a topic on behalf of a "resolve" or "deliver". Any announcer may be hostile, and a
// hostile node can announce a topic as often as it likes, so a search never waits on one candidate:
//   - at most MAX_IN_FLIGHT candidates are asked at once, and each must answer within the candidate
//     time-out or frees its slot (the caller's ask enforces it; a time-out marks the candidate silent);
//   - candidates are taken at most CANDIDATES_PER_SECOND, so a search costs a bounded amount of work
//     whatever announces the topic, and every answer is bounded in bytes by the frame limits;
//   - a candidate that answered wrongly is banned by the sidecar and never asked again; one that stayed
//     silent is asked after every other;
//   - peers already connected that announced the topic before are asked first, and the DHT only when
//     they do not give the value soon.
// A verdict (a proven peer's refusal, say) ends the search once the DHT lookup and the connections it
// started have settled with nothing better; otherwise the lookup is repeated, backing off, until the
// deadline gives the fallback word.
const { TimedOut } = require('./link.cjs')

const MAX_IN_FLIGHT = 8
const CANDIDATES_PER_SECOND = 32
const KNOWN_PEERS_GRACE = 1000
const RETRY_FIRST = 250
const RETRY_MAX = 4000

class Refusal extends Error {
  constructor(word) {
    super(word)
    this.word = word
  }
}

// ask(link) resolves to { value }, { verdict: word }, { fault: 'wrong' | 'failed' }, { fail: word } (ends
// the search with that word) or undefined (no answer from this one, no fault: asked after the others
// for a while); a TimedOut rejection marks the candidate silent. verdicts is the order of preference.
// name labels the log line.
function runLookup(sidecar, { name, topic, timeoutMs, ask, verdicts = [], fallback }) {
  return new Promise((resolve, reject) => {
    const search = { topic, asked: new Set(), queue: [], inFlight: 0, settled: false, done: false, offer }
    const seen = new Set()
    const counts = { asked: 0, wrong: 0, silent: 0, failed: 0 }
    const started = Date.now()
    let tokens = MAX_IN_FLIGHT
    let refilled = started
    let pacing = null
    let pumping = false
    let session = null
    let grace = null
    const deadline = setTimeout(() => finish(null, fallback), timeoutMs)

    function finish(value, word) {
      if (search.done) return
      search.done = true
      clearTimeout(deadline)
      clearTimeout(grace)
      clearTimeout(pacing)
      search.queue = []
      sidecar.searches.delete(search)
      if (session) session.destroy().catch(() => {})
      sidecar.log(
        `${name}: ${word || 'found'} in ${Date.now() - started} ms, asked ${counts.asked} ` +
          `(wrong ${counts.wrong}, silent ${counts.silent}, failed ${counts.failed})`
      )
      if (word) reject(new Refusal(word))
      else resolve(value)
    }

    function settle() {
      if (search.done || !search.settled || search.inFlight > 0 || search.queue.length > 0) return
      const word = verdicts.find((v) => seen.has(v))
      if (word) finish(null, word)
    }

    function offer(link) {
      if (search.done || search.asked.has(link.key) || sidecar.isBanned(link.key)) return
      search.asked.add(link.key)
      search.queue.push(link)
      // Candidates offered together are queued together first, so that the order below holds among them.
      if (!pumping) {
        pumping = true
        queueMicrotask(() => {
          pumping = false
          pump()
        })
      }
    }

    // The next candidate: the first that has not stayed silent lately, else the oldest silent one.
    function next() {
      let index = search.queue.findIndex((link) => !sidecar.isSilent(link.key))
      if (index < 0) index = 0
      return search.queue.splice(index, 1)[0]
    }

    function pump() {
      while (!search.done && search.inFlight < MAX_IN_FLIGHT && search.queue.length > 0) {
        const now = Date.now()
        tokens = Math.min(MAX_IN_FLIGHT, tokens + ((now - refilled) * CANDIDATES_PER_SECOND) / 1000)
        refilled = now
        if (tokens < 1) {
          if (!pacing) {
            const wait = Math.ceil(((1 - tokens) * 1000) / CANDIDATES_PER_SECOND)
            pacing = setTimeout(() => {
              pacing = null
              pump()
            }, wait)
          }
          return
        }
        const link = next()
        if (sidecar.isBanned(link.key)) continue
        if (link.closed) {
          // Let go before it was asked (to make room, say): it may be offered again when it reconnects.
          search.asked.delete(link.key)
          continue
        }
        tokens -= 1
        launch(link)
      }
    }

    function launch(link) {
      search.inFlight++
      counts.asked++
      Promise.resolve()
        .then(() => ask(link))
        .catch((err) => (err instanceof TimedOut ? { fault: 'silent' } : undefined))
        .then((outcome) => {
          search.inFlight--
          // A candidate's fault counts even when another gave the value first.
          if (outcome && outcome.fault) {
            counts[outcome.fault]++
            sidecar.penalize(link, outcome.fault)
          } else if (!outcome) {
            sidecar.deprioritize(link)
          }
          if (search.done) return
          if (outcome && 'value' in outcome) {
            link.useful = true
            return finish(outcome.value)
          }
          if (outcome && outcome.fail) return finish(null, outcome.fail)
          if (outcome && outcome.verdict) seen.add(outcome.verdict)
          pump()
          if (!session && search.inFlight === 0 && search.queue.length === 0) discover()
          settle()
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
        sidecar.makeRoom()
        session.refresh().catch(() => {})
      }
    }

    sidecar.searches.add(search)
    for (const link of sidecar.links.values()) {
      if (sidecar.hasTopic(link, topic)) offer(link)
    }
    if (search.inFlight === 0 && search.queue.length === 0) discover()
    else grace = setTimeout(discover, KNOWN_PEERS_GRACE)
  })
}

module.exports = { runLookup, Refusal, MAX_IN_FLIGHT, CANDIDATES_PER_SECOND }
