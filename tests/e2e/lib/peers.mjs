// Starts the build's tevra_fake_peers (tests/support/fake_peers): the fake community service, code
// hosting, publisher, relays and lobby server on loopback, and answers the endpoints-file keys that
// point tevra-headless at them. The program ends when its standard input closes.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

export function findPeers() {
  const build = process.env.TEVRA_BUILD_DIR;
  if (!build) return null;
  const p = path.join(build, 'tests', 'tevra_fake_peers');
  return fs.existsSync(p) ? p : null;
}

// `plan`: {releases: {slug: [...]}, files: {slug: {path: text}}, nq_answer, live_rooms}.
export async function startPeers(binary, plan = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-peers-'));
  const planFile = path.join(dir, 'plan.json');
  fs.writeFileSync(planFile, JSON.stringify(plan));
  const child = spawn(binary, [planFile], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const reap = () => { try { child.kill('SIGKILL'); } catch (e) { /* gone */ } };
  process.once('exit', reap);
  const rl = readline.createInterface({ input: child.stdout });
  const waiting = [];
  const line = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('tevra_fake_peers said nothing: ' + stderr)), 20000);
    rl.once('line', (l) => { clearTimeout(timer); resolve(l); rl.on('line', (next) => { const w = waiting.shift(); if (w) w(next); }); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error('tevra_fake_peers ended with ' + code + ': ' + stderr)); });
  });
  return {
    endpoints: JSON.parse(line),
    // One command for the fake community service (see fake_peers.cpp), answered in turn.
    run(cmd) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('tevra_fake_peers did not answer ' + JSON.stringify(cmd))), 10000);
        waiting.push((l) => { clearTimeout(timer); resolve(JSON.parse(l)); });
        child.stdin.write(JSON.stringify(cmd) + '\n');
      });
    },
    async stop() {
      child.stdin.end();
      const ended = await Promise.race([new Promise((r) => child.once('exit', () => r(true))), new Promise((r) => setTimeout(() => r(false), 5000))]);
      if (!ended) child.kill('SIGKILL');
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}
