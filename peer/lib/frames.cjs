'use strict'
// Frames between two sidecars over one hyperswarm connection.
//
//   frame  = length (u32 big-endian, of body) || body
//   body   = kind (u8: 1 request, 2 response) || id (u32 big-endian) || headerLength (u16 big-endian)
//            || header (UTF-8 JSON object) || payload (raw bytes, the rest of the body)
//
// The peer on the other side is hostile: a body longer than MAX_BODY, shorter than its fixed part, with a
// header longer than MAX_HEADER or not a JSON object, or of an unknown kind ends the connection.

const ENVELOPE_LIMIT = 196608
const MAX_HEADER = 4096
const FIXED = 1 + 4 + 2
const MAX_BODY = ENVELOPE_LIMIT + 16384
const REQUEST = 1
const RESPONSE = 2

class FrameError extends Error {}

function encodeFrame(kind, id, header, payload) {
  const headerBytes = Buffer.from(JSON.stringify(header), 'utf8')
  const payloadLength = payload ? payload.length : 0
  if (headerBytes.length > MAX_HEADER) throw new FrameError('header too long')
  const bodyLength = FIXED + headerBytes.length + payloadLength
  if (bodyLength > MAX_BODY) throw new FrameError('frame too long')
  const prefix = Buffer.alloc(4 + FIXED)
  prefix.writeUInt32BE(bodyLength, 0)
  prefix.writeUInt8(kind, 4)
  prefix.writeUInt32BE(id >>> 0, 5)
  prefix.writeUInt16BE(headerBytes.length, 9)
  return payloadLength ? Buffer.concat([prefix, headerBytes, payload]) : Buffer.concat([prefix, headerBytes])
}

function decodeBody(body) {
  const kind = body.readUInt8(0)
  const id = body.readUInt32BE(1)
  const headerLength = body.readUInt16BE(5)
  if (kind !== REQUEST && kind !== RESPONSE) throw new FrameError('unknown frame kind')
  if (headerLength > MAX_HEADER || FIXED + headerLength > body.length) throw new FrameError('bad header length')
  let header
  try {
    header = JSON.parse(body.subarray(FIXED, FIXED + headerLength).toString('utf8'))
  } catch {
    throw new FrameError('header is not JSON')
  }
  if (header === null || typeof header !== 'object' || Array.isArray(header)) {
    throw new FrameError('header is not an object')
  }
  return { kind, id, header, headerLength, payload: body.subarray(FIXED + headerLength) }
}

// Cuts a byte stream into frames incrementally. Never holds more than one frame's worth of bytes.
class FrameReader {
  constructor() {
    this.chunks = []
    this.buffered = 0
    this.expected = -1
  }

  // Returns the frames completed by this chunk; throws FrameError on a violation.
  push(chunk) {
    const frames = []
    this.chunks.push(chunk)
    this.buffered += chunk.length
    for (;;) {
      if (this.expected < 0) {
        if (this.buffered < 4) break
        const length = this.take(4).readUInt32BE(0)
        if (length < FIXED || length > MAX_BODY) throw new FrameError('frame length out of range')
        this.expected = length
      }
      if (this.buffered < this.expected) break
      const body = this.take(this.expected)
      this.expected = -1
      frames.push(decodeBody(body))
    }
    return frames
  }

  take(n) {
    const all = this.chunks.length === 1 ? this.chunks[0] : Buffer.concat(this.chunks, this.buffered)
    const out = all.subarray(0, n)
    const rest = all.subarray(n)
    this.chunks = rest.length ? [rest] : []
    this.buffered = rest.length
    return out
  }
}

module.exports = { encodeFrame, FrameReader, FrameError, REQUEST, RESPONSE, MAX_BODY, ENVELOPE_LIMIT }
