'use strict'
// Quorvel's peer sidecar. The app launches it with the peer directory as working directory and talks to
// it in newline-delimited JSON over standard input and output; diagnostics go to standard error only.
// It exits when standard input closes.
const { LineReader, writeLine } = require('./lib/lines.cjs')

// One line per event; the app files each line under its "quorvel.peer" log category, prefixed "sidecar:".
function log(text) {
  try {
    process.stderr.write(text + '\n')
  } catch {}
}

// Libraries must never write to standard output: it carries protocol lines only.
for (const name of ['log', 'info', 'warn', 'error', 'debug', 'trace', 'dir']) {
  console[name] = (...args) => log(args.map(String).join(' '))
}

process.stdout.on('error', () => process.exit(0))
process.on('unhandledRejection', (err) => log('unhandled rejection: ' + (err && err.stack)))
process.on('uncaughtException', (err) => {
  log('fatal: ' + (err && err.stack))
  process.exit(70)
})

const { Sidecar } = require('./lib/sidecar.cjs')

const sidecar = new Sidecar({
  directory: process.cwd(),
  send: (message) => {
    if (!writeLine(process.stdout, message)) log('dropped an over-long line')
  },
  log
})
const reader = new LineReader((line) => sidecar.command(line))

process.stdin.on('data', (chunk) => reader.push(chunk))
process.stdin.on('error', () => {})
let closing = false
async function stdinClosed() {
  if (closing) return
  closing = true
  await sidecar.close()
  process.exit(0)
}
process.stdin.on('end', stdinClosed)
process.stdin.on('close', stdinClosed)
