'use strict'
// The network the sidecar joins. An optional network.json in the working directory (the peer directory)
// names a private network; without it the public HyperDHT bootstrap nodes are used. A file that exists
// but is malformed never falls back to the public network: it makes the network unavailable instead.
const fs = require('fs')
const path = require('path')

// proof: the app's answer to a "prove" event; candidate: one announcer's answer during a search.
const DEFAULT_TIMEOUTS = Object.freeze({
  start: 20000,
  resolve: 25000,
  deliver: 30000,
  ack: 20000,
  proof: 5000,
  candidate: 2000
})
// Every bound stays below the app's 40-second request time-out.
const MIN_TIMEOUT = 100
const MAX_TIMEOUT = 39000
const MAX_FILE = 64 * 1024
const MAX_BOOTSTRAP = 64

class ConfigError extends Error {}

function parseHostPort(text) {
  if (typeof text !== 'string' || text.length > 300) throw new ConfigError('bootstrap entry is not text')
  const colon = text.lastIndexOf(':')
  const host = text.slice(0, colon)
  const port = Number(text.slice(colon + 1))
  if (colon <= 0 || !/^[0-9]{1,5}$/.test(text.slice(colon + 1)) || port < 1 || port > 65535) {
    throw new ConfigError('bootstrap entry is not host:port')
  }
  return { host, port }
}

function parseNetwork(text) {
  let json
  try {
    json = JSON.parse(text)
  } catch {
    throw new ConfigError('network.json is not JSON')
  }
  if (json === null || typeof json !== 'object' || Array.isArray(json)) throw new ConfigError('not an object')
  const { bootstrap, bind, timeouts } = json
  if (!Array.isArray(bootstrap) || bootstrap.length === 0 || bootstrap.length > MAX_BOOTSTRAP) {
    throw new ConfigError('bootstrap must be a non-empty list')
  }
  const nodes = bootstrap.map(parseHostPort)
  if (bind !== undefined && (typeof bind !== 'string' || bind.length === 0 || bind.length > 100)) {
    throw new ConfigError('bind must be an address')
  }
  const bounds = { ...DEFAULT_TIMEOUTS }
  if (timeouts !== undefined) {
    if (timeouts === null || typeof timeouts !== 'object' || Array.isArray(timeouts)) {
      throw new ConfigError('timeouts must be an object')
    }
    for (const name of Object.keys(DEFAULT_TIMEOUTS)) {
      const value = timeouts[name]
      if (value === undefined) continue
      if (!Number.isInteger(value) || value < MIN_TIMEOUT || value > MAX_TIMEOUT) {
        throw new ConfigError('timeout ' + name + ' out of range')
      }
      bounds[name] = value
    }
  }
  return { bootstrap: nodes.map((n) => n.host + ':' + n.port), bind: bind || null, timeouts: bounds }
}

// { bootstrap: [host:port] | null (public), bind: address | null, timeouts } or throws ConfigError.
function loadNetwork(directory) {
  const file = path.join(directory, 'network.json')
  let text
  try {
    const stat = fs.statSync(file)
    if (!stat.isFile() || stat.size > MAX_FILE) throw new ConfigError('network.json is not a small file')
    text = fs.readFileSync(file, 'utf8')
  } catch (err) {
    if (err && err.code === 'ENOENT') return { bootstrap: null, bind: null, timeouts: { ...DEFAULT_TIMEOUTS } }
    if (err instanceof ConfigError) throw err
    throw new ConfigError('network.json unreadable')
  }
  return parseNetwork(text)
}

module.exports = { loadNetwork, parseNetwork, ConfigError, DEFAULT_TIMEOUTS }
