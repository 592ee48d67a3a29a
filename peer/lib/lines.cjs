'use strict'
// The line protocol with the app: newline-delimited JSON on standard input and output, every line shorter
// than LINE_LIMIT bytes. Nothing but protocol lines ever goes to standard output.
const LINE_LIMIT = 163840

// Cuts standard input into lines; a line that reaches the limit is dropped whole, never buffered past it.
class LineReader {
  constructor(online) {
    this.online = online
    this.parts = []
    this.length = 0
    this.discarding = false
  }

  push(chunk) {
    let start = 0
    for (;;) {
      const end = chunk.indexOf(0x0a, start)
      const piece = chunk.subarray(start, end < 0 ? chunk.length : end)
      if (!this.discarding) {
        if (this.length + piece.length >= LINE_LIMIT) {
          this.discarding = true
          this.parts = []
          this.length = 0
        } else if (piece.length) {
          this.parts.push(piece)
          this.length += piece.length
        }
      }
      if (end < 0) return
      if (!this.discarding) {
        const line = Buffer.concat(this.parts, this.length).toString('utf8')
        this.parts = []
        this.length = 0
        this.online(line)
      }
      this.discarding = false
      start = end + 1
    }
  }
}

// Writes one message as one line; a message that would reach the limit is not written (false).
function writeLine(stream, message) {
  const line = JSON.stringify(message)
  if (Buffer.byteLength(line, 'utf8') >= LINE_LIMIT) return false
  stream.write(line + '\n')
  return true
}

function lineLength(message) {
  return Buffer.byteLength(JSON.stringify(message), 'utf8')
}

module.exports = { LineReader, writeLine, lineLength, LINE_LIMIT }
