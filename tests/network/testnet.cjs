'use strict'
// A local HyperDHT testnet for Quorvel's peer tests and benchmark, bound to 127.0.0.1 only.
// Usage: node testnet.cjs [nodes]. Prints one line, a complete network.json object:
//   {"bootstrap":["127.0.0.1:PORT"],"bind":"127.0.0.1"}
// and stays up until its standard input closes (or SIGTERM/SIGINT), then tears the testnet down.
const createTestnet = require('@hyperswarm/testnet')

const HOST = '127.0.0.1'

async function main() {
  const size = Number(process.argv[2] || 3)
  if (!Number.isInteger(size) || size < 1 || size > 32) throw new Error('nodes must be 1..32')
  // Any free port (the library's default is a fixed one), so that several testnets can run at once.
  const testnet = await createTestnet(size, { host: HOST, port: [0, 0] })
  const bootstrap = testnet.bootstrap.map(({ host, port }) => host + ':' + port)
  if (!bootstrap.every((entry) => entry.startsWith(HOST + ':'))) throw new Error('testnet not on loopback')

  let stopping = false
  const stop = async () => {
    if (stopping) return
    stopping = true
    const timer = setTimeout(() => process.exit(0), 3000)
    try {
      await testnet.destroy()
    } finally {
      clearTimeout(timer)
      process.exit(0)
    }
  }
  process.stdin.on('end', stop)
  process.stdin.on('close', stop)
  process.stdin.on('error', stop)
  process.on('SIGTERM', stop)
  process.on('SIGINT', stop)
  process.stdin.resume()
  process.stdout.write(JSON.stringify({ bootstrap, bind: HOST }) + '\n')
}

main().catch((err) => {
  process.stderr.write('testnet: ' + (err && err.stack) + '\n')
  process.exit(1)
})
