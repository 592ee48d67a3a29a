// The scripted stand-in for the peer sidecar (driven by support/FakeSidecar.h). The test drives it
// through the Unix socket "control.sock" in the working directory: the puppet first sends one line
// describing how it was launched, then forwards everything it reads on standard input to the socket
// and writes everything that arrives on the socket to standard output, write by write, so the test
// decides how answers are cut into chunks. It exits when the socket closes (the test "kills" it that
// way) or, like the real sidecar, when standard input ends.
//
// Options come from "puppet.json" in the working directory: {"ignoreTerm": true} ignores SIGTERM,
// {"ignoreInputEnd": true} stays after standard input ended, "diagnostics" is written to standard
// error once. The end of standard input and a SIGTERM are appended to "puppet-events" as they happen,
// so that a test can tell how the puppet was asked to go.
'use strict';
const fs = require('fs');
const net = require('net');
const path = require('path');

let options = {};
try {
    options = JSON.parse(fs.readFileSync('puppet.json', 'utf8'));
} catch {
    // no options
}

function note(event) {
    fs.appendFileSync('puppet-events', event + '\n');
}

process.on('SIGTERM', () => {
    note('SIGTERM');
    if (options.ignoreTerm) return;
    // Die of the signal, as a process without a handler would.
    process.removeAllListeners('SIGTERM');
    process.kill(process.pid, 'SIGTERM');
});

const socket = net.connect(path.join(process.cwd(), 'control.sock'));
socket.on('connect', () => {
    const launch = {
        argv: process.argv,
        execArgv: process.execArgv,
        env: process.env,
        cwd: process.cwd(),
        stderr: fs.readlinkSync('/proc/self/fd/2'),
    };
    socket.write(JSON.stringify(launch) + '\n');
    if (options.diagnostics) process.stderr.write(options.diagnostics);
    process.stdin.on('data', (chunk) => socket.write(chunk));
    process.stdin.on('end', () => {
        note('input end');
        if (!options.ignoreInputEnd) socket.end(() => process.exit(0));
    });
    socket.on('data', (chunk) => process.stdout.write(chunk));
});
socket.on('close', () => process.exit(3));
socket.on('error', () => process.exit(4));
