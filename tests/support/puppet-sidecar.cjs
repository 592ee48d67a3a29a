'use strict';
// Stands in for the peer sidecar in tests that need exact control over every answer: it relays its
// standard input and output to the test over one loopback TCP connection, whose port the test writes
// into control.json beside this script. When the test closes the connection, the "sidecar" exits.
const fs = require('fs');
const net = require('net');
const path = require('path');

const control = JSON.parse(fs.readFileSync(path.join(__dirname, 'control.json'), 'utf8'));
const socket = net.connect({ host: '127.0.0.1', port: control.port });
process.stdin.pipe(socket);
socket.pipe(process.stdout);
socket.on('close', () => process.exit(0));
socket.on('error', () => process.exit(1));
process.stdin.on('end', () => {
    socket.end();
    process.exit(0);
});
