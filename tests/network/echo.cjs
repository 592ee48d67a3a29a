'use strict'
// The raw hyperswarm baseline of the peer benchmark: two plain Node processes on one local testnet, one
// echoing, the other timing round trips over a single connection.
// Usage: node echo.cjs <network.json> [rounds=50] [bytes=1024]
//   prints {"rounds":N,"bytes":B,"medianMs":X} and exits 0.
// The echo side is this same file run as: node echo.cjs --serve <network.json> (spawned here).
const { spawn } = require('child_process')
const crypto = require('crypto')
const fs = require('fs')
const readline = require('readline')
const DHT = require('hyperdht')
const Hyperswarm = require('hyperswarm')

const LOOPBACK = '127.0.0.1'
const CONNECT_TIMEOUT = 20000

function loadLoopbackNetwork(file) {
  const network = JSON.parse(fs.readFileSync(file, 'utf8'))
  const hosts = network.bootstrap.map((entry) => entry.slice(0, entry.lastIndexOf(':')))
  if (network.bind !== LOOPBACK || !hosts.every((host) => host === LOOPBACK)) {
    throw new Error('the network must be a testnet on 127.0.0.1')
  }
  return network
}

function swarmOn(network) {
  // On loopback nothing is firewalled; saying so avoids holepunching, as the sidecar does.
  const dht = new DHT({ bootstrap: network.bootstrap, host: LOOPBACK, port: [0, 0], firewalled: false })
  return new Hyperswarm({ dht })
}

async function serve(file) {
  const swarm = swarmOn(loadLoopbackNetwork(file))
  swarm.on('connection', (conn) => {
    conn.on('error', () => {})
    conn.on('data', (chunk) => conn.write(chunk))
  })
  const topic = crypto.randomBytes(32)
  await swarm.join(topic, { server: true, client: false }).flushed()
  process.stdout.write(JSON.stringify({ topic: topic.toString('hex') }) + '\n')
  const stop = () => swarm.destroy().finally(() => process.exit(0))
  process.stdin.on('end', stop)
  process.stdin.on('close', stop)
  process.stdin.resume()
}

function roundTrip(conn, payload) {
  return new Promise((resolve, reject) => {
    let received = 0
    const started = process.hrtime.bigint()
    const ondata = (chunk) => {
      received += chunk.length
      if (received < payload.length) return
      conn.off('data', ondata)
      conn.off('close', onclose)
      resolve(Number(process.hrtime.bigint() - started) / 1e6)
    }
    const onclose = () => reject(new Error('connection closed'))
    conn.on('data', ondata)
    conn.on('close', onclose)
    conn.write(payload)
  })
}

async function measure(file, rounds, bytes) {
  const network = loadLoopbackNetwork(file)
  const server = spawn(process.execPath, [__filename, '--serve', file], { stdio: ['pipe', 'pipe', 'inherit'] })
  try {
    const line = await new Promise((resolve, reject) => {
      server.on('exit', (code) => reject(new Error('echo server exited with ' + code)))
      readline.createInterface({ input: server.stdout }).once('line', resolve)
    })
    const topic = Buffer.from(JSON.parse(line).topic, 'hex')
    const swarm = swarmOn(network)
    try {
      const connected = new Promise((resolve, reject) => {
        setTimeout(() => reject(new Error('no connection to the echo server')), CONNECT_TIMEOUT).unref()
        swarm.once('connection', (conn) => resolve(conn))
      })
      swarm.join(topic, { server: false, client: true })
      const conn = await connected
      conn.on('error', () => {})
      const payload = crypto.randomBytes(bytes)
      await roundTrip(conn, payload)
      const times = []
      for (let i = 0; i < rounds; i++) times.push(await roundTrip(conn, payload))
      times.sort((a, b) => a - b)
      const middle = times.length >> 1
      const median = times.length % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2
      process.stdout.write(JSON.stringify({ rounds, bytes, medianMs: Number(median.toFixed(3)) }) + '\n')
    } finally {
      await swarm.destroy()
    }
  } finally {
    server.stdin.end()
  }
}

async function main() {
  const args = process.argv.slice(2)
  if (args[0] === '--serve') return serve(args[1])
  if (!args[0]) throw new Error('usage: echo.cjs <network.json> [rounds] [bytes]')
  const rounds = Number(args[1] || 50)
  const bytes = Number(args[2] || 1024)
  if (!Number.isInteger(rounds) || rounds < 1 || !Number.isInteger(bytes) || bytes < 1 || bytes > 1 << 20) {
    throw new Error('rounds and bytes must be positive integers')
  }
  await measure(args[0], rounds, bytes)
  process.exit(0)
}

main().catch((err) => {
  process.stderr.write('echo: ' + (err && err.stack) + '\n')
  process.exit(1)
})
