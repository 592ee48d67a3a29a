'use strict'
// What a flood from one enrolled device costs an honest contact: the median time of a small delivery
// between two real sidecars on a local testnet (127.0.0.1 only), first alone, then while a hostile
// device, in a process of its own on a connection of its own, sends valid, proven "deliver" frames to
// the same recipient as fast as the recipient answers them. The recipient's driver acknowledges every
// packet with a real receipt.
// Usage: node bench/peer/flood.cjs [deliveries=30]
// (The flooding device is this same file run as: node flood.cjs --flooder, spawned here.)
// Prints three lines:
//   honest delivery without flood median ms: X
//   honest delivery during flood median ms: Y
//   honest delivery during flood vs without: R
const { spawn } = require('child_process')
const crypto = require('crypto')
const path = require('path')
const readline = require('readline')

const NETWORK_TESTS = path.resolve(__dirname, '..', '..', 'tests', 'network')
const support = require(path.join(NETWORK_TESTS, 'support.cjs'))
const { HostileNode, topics } = require(path.join(NETWORK_TESTS, 'hostile.cjs'))

const DELIVERIES = Number(process.argv[2] === '--flooder' ? 0 : process.argv[2] || 30)
const WARM_UP = 3
const ENVELOPE_BYTES = 512
const FLOOD_IN_FLIGHT = 8
const BATCH = 5
// The flood runs this long before a flooded batch starts, so that it is past the recipient's budget.
const FLOOD_LEAD_MS = 300
// An honest contact's pace: well within the rate the recipient allows one sender.
const PACE_MS = 200
const TIMEOUTS = { start: 15000, resolve: 10000, deliver: 10000, ack: 5000 }

function median(values) {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = sorted.length >> 1
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}

async function startSidecar(network, device, issuer, running) {
  const sidecar = new support.Sidecar(support.peerDirectory(network, TIMEOUTS))
  running.push(sidecar)
  const answer = await sidecar.start(device, issuer)
  if (answer.ok !== true) throw new Error('a sidecar did not start: ' + answer.error)
  return sidecar
}

function acknowledgeAll(sidecar) {
  ;(async () => {
    for (;;) {
      const event = await sidecar.nextEvent()
      if (event.event === 'packet') sidecar.ack(event)
    }
  })()
}

// Times `count` deliveries one after the other, PACE_MS apart; every one must come back with the
// recipient's receipt.
async function timeDeliveries(sender, recipient, count) {
  const times = []
  for (let i = 0; i < count; i++) {
    await new Promise((resolve) => setTimeout(resolve, PACE_MS))
    const envelope = crypto.randomBytes(ENVELOPE_BYTES)
    const begun = process.hrtime.bigint()
    const answer = await sender.deliver(recipient.profile, envelope)
    const elapsed = Number(process.hrtime.bigint() - begun) / 1e6
    if (answer.value !== support.receipt(recipient, envelope)) {
      throw new Error('a delivery failed: ' + (answer.error || 'wrong receipt'))
    }
    times.push(elapsed)
  }
  return times
}

// The flooding device: reads { network, issuerKey (PKCS#8 PEM), code, route } as one line, enrols under
// `code` and dials the route ("ready"). Then "go" keeps FLOOD_IN_FLIGHT proven deliveries under way until
// "pause" ("paused" once none is). When its standard input closes it prints { sent, busy } and exits.
async function flooder() {
  const lines = readline.createInterface({ input: process.stdin })
  const commands = lines[Symbol.asyncIterator]()
  const { network, issuerKey, code, route } = JSON.parse((await commands.next()).value)
  support.assertLoopback(network)
  const device = support.makeDevice({ privateKey: crypto.createPrivateKey(issuerKey) }, code)
  const node = new HostileNode(network, { device })
  const connection = await node.connect(topics.routeTopic(route))
  const counts = { sent: 0, busy: 0 }
  const header = connection.deliverHeader(route)
  let flooding = false
  const worker = async () => {
    while (flooding) {
      const { header: answer } = await connection.ask(header, crypto.randomBytes(ENVELOPE_BYTES))
      counts.sent++
      if (answer.outcome === 'busy' || answer.error === 'busy') counts.busy++
    }
  }
  let workers = Promise.resolve()
  process.stdout.write('ready\n')
  for (;;) {
    const { value, done } = await commands.next()
    if (done || value === 'pause') {
      flooding = false
      await workers
      if (done) break
      process.stdout.write('paused\n')
    } else if (value === 'go' && !flooding) {
      flooding = true
      workers = Promise.all(Array.from({ length: FLOOD_IN_FLIGHT }, worker))
    }
  }
  process.stdout.write(JSON.stringify(counts) + '\n')
  await node.destroy()
}

// Starts the flooding device; resolves once it is connected, with go(), pause() and stop() → its counts.
function startFlood(network, issuer, code, route) {
  const child = spawn(process.execPath, [__filename, '--flooder'], { stdio: ['pipe', 'pipe', 'inherit'] })
  const lines = readline.createInterface({ input: child.stdout })
  const exited = new Promise((resolve) => child.on('exit', resolve))
  const nextLine = () => new Promise((resolve) => lines.once('line', resolve))
  const issuerKey = issuer.privateKey.export({ format: 'pem', type: 'pkcs8' })
  child.stdin.write(JSON.stringify({ network, issuerKey, code, route }) + '\n')
  const flood = {
    go: () => child.stdin.write('go\n'),
    pause: async () => {
      const paused = nextLine()
      child.stdin.write('pause\n')
      await paused
    },
    stop: async () => {
      const counts = nextLine()
      child.stdin.end()
      const timer = setTimeout(() => child.kill('SIGKILL'), 10000)
      const result = JSON.parse(await counts)
      await exited
      clearTimeout(timer)
      return result
    }
  }
  return new Promise((resolve, reject) => {
    exited.then(() => reject(new Error('the flooding device ended early')))
    nextLine().then(() => resolve(flood))
  })
}

async function main() {
  const testnet = await support.startTestnet(3)
  support.assertLoopback(testnet.network)
  const running = []
  let flooding = null
  try {
    const issuer = support.makeIssuer()
    const recipient = support.makeDevice(issuer, '100000001')
    const contact = support.makeDevice(issuer, '100000002')
    const receiving = await startSidecar(testnet.network, recipient, issuer, running)
    acknowledgeAll(receiving)
    const sender = await startSidecar(testnet.network, contact, issuer, running)

    flooding = await startFlood(testnet.network, issuer, '100000003', recipient.profile.route)
    await timeDeliveries(sender, recipient, WARM_UP)
    // Quiet and flooded batches take turns, so that both see the same load on a shared machine.
    const quiet = []
    const flooded = []
    for (let done = 0; done < DELIVERIES; done += BATCH) {
      const count = Math.min(BATCH, DELIVERIES - done)
      quiet.push(...(await timeDeliveries(sender, recipient, count)))
      flooding.go()
      await new Promise((resolve) => setTimeout(resolve, FLOOD_LEAD_MS))
      flooded.push(...(await timeDeliveries(sender, recipient, count)))
      await flooding.pause()
    }
    const alone = median(quiet)
    const during = median(flooded)
    const counts = await flooding.stop()
    flooding = null
    if (counts.busy === 0) throw new Error('the flood was never told busy: it did not reach the budget')
    process.stderr.write(`flood: ${counts.sent} deliveries, ${counts.busy} answered busy\n`)

    process.stdout.write(`honest delivery without flood median ms: ${alone.toFixed(2)}\n`)
    process.stdout.write(`honest delivery during flood median ms: ${during.toFixed(2)}\n`)
    process.stdout.write(`honest delivery during flood vs without: ${(during / alone).toFixed(2)}\n`)
  } finally {
    if (flooding) await flooding.stop().catch(() => {})
    await Promise.all(running.map((sidecar) => sidecar.stop()))
    await testnet.stop()
  }
}

const run = process.argv[2] === '--flooder' ? flooder : main
run().then(
  () => process.exit(0),
  (err) => {
    process.stderr.write('flood bench: ' + (err && err.stack) + '\n')
    process.exit(1)
  }
)
