'use strict'
// The two DHT topics a device announces: one under its mail code (others find it and fetch its profile),
// one under its route (others reach it to deliver). Each is SHA-256 of a versioned label and the text.
const crypto = require('crypto')

const CODE_TOPIC_LABEL = 'quorvel/peer-topic/code/v1\n'
const ROUTE_TOPIC_LABEL = 'quorvel/peer-topic/route/v1\n'

function codeTopic(code) {
  return crypto.createHash('sha256').update(CODE_TOPIC_LABEL + code, 'utf8').digest()
}

function routeTopic(route) {
  return crypto.createHash('sha256').update(ROUTE_TOPIC_LABEL + route, 'utf8').digest()
}

module.exports = { codeTopic, routeTopic }
