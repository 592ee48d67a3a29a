// A sidecar that answers every "deliver" at once with a fixed receipt: what one exchange between the
// application and its sidecar costs over the pipes, without any network.
'use strict';
const readline = require('readline');

const receipt = Buffer.alloc(64, 7).toString('base64url');
const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
    let command;
    try {
        command = JSON.parse(line);
    } catch {
        return;
    }
    const value = command.op === 'deliver' ? receipt : true;
    process.stdout.write(JSON.stringify({ id: command.id, ok: true, value }) + '\n');
});
lines.on('close', () => process.exit(0));
