'use strict';
// The libc fault shim (faults/inject.c) for the tests that fail or kill a
// system call in a child: building it, running a child script with it
// preloaded, reading back what fired, and running many children at once.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');

// Twice the cores: the checks of one case run in the test while other
// children work.
const JOBS = 2 * Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length);

// Compiles the shim into `work`; answers its path.
function buildShim(work) {
  const shim = path.join(work, 'inject.so');
  const built = spawnSync('cc', ['-shared', '-fPIC', '-O2', '-Wall', '-o', shim,
    path.join(__dirname, 'inject.c'), '-ldl'], { encoding: 'utf8' });
  assert.equal(built.error, undefined, 'cc did not run');
  assert.equal(built.status, 0, built.stderr);
  return shim;
}

let runs = 0;
// Runs node with `args` and the shim preloaded, counting the calls that
// concern `faultDir`, with `fault` (an OMBRIX_FAULT text) injected when
// given; its log goes to a file in `work`. Resolves with the exit, the
// output, the child's last line as JSON (`outcome`, null when it is none),
// the faults that fired and the counted calls ({ step, number, afterRename,
// result, errno }). A child that hangs (a lock never freed) ends with
// SIGTERM after a minute, which no case expects.
function runWithShim({ shim, work, faultDir, args, fault = null }) {
  runs += 1;
  const log = path.join(work, `fault-${runs}.log`);
  const env = { ...process.env, OMBRIX_FAULT_DIR: faultDir, OMBRIX_FAULT_LOG: log, OMBRIX_FAULT_TRACE: '1' };
  // After a sanitizer runtime that the run preloads, which must come first.
  env.LD_PRELOAD = [process.env.LD_PRELOAD, shim].filter(Boolean).join(' ');
  if (fault === null) delete env.OMBRIX_FAULT;
  else env.OMBRIX_FAULT = fault;
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, args,
      { env, stdio: ['ignore', 'pipe', 'pipe'], timeout: 60000, killSignal: 'SIGTERM' });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => { stdout += chunk; });
    child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
    child.on('error', reject);
    child.on('close', (code, signal) => {
      const lines = fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
      fs.rmSync(log, { force: true });
      const fires = lines.filter((line) => line.startsWith('fire '));
      const calls = lines.filter((line) => line.startsWith('call ')).map((line) => {
        const [, step, number, phase, result, error] = line.split(' ');
        return { step, number: Number(number), afterRename: phase === 'after-rename',
          result: Number(result), errno: Number(error) };
      });
      const last = stdout.trim().split('\n').pop();
      let outcome = null;
      try { outcome = last ? JSON.parse(last) : null; } catch { outcome = null; }
      resolve({ code, signal, stdout, stderr, outcome, fires, calls });
    });
  });
}

// Runs `fn` over `items`, JOBS at a time; answers the results in order.
async function eachLimited(items, fn) {
  const results = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next;
      next += 1;
      results[i] = await fn(items[i], i);
    }
  };
  await Promise.all(Array.from({ length: Math.min(JOBS, items.length) }, worker));
  return results;
}

module.exports = { buildShim, runWithShim, eachLimited };
