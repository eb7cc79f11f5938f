// Starts the real back end, tevra-headless, in a private home folder with every outside address
// pointed at a closed loopback port, and reads its first line for the address and the token.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

export function findHeadless() {
  const build = process.env.TEVRA_BUILD_DIR;
  if (!build || !fs.existsSync(build)) return null;
  for (const rel of ['tevra-headless', 'shell/tevra-headless', 'shell/http/tevra-headless', 'bin/tevra-headless']) {
    const p = path.join(build, rel);
    if (fs.existsSync(p)) return p;
  }
  return null;
}

// `endpoints` replaces some of the closed addresses (a loopback mirror and its key, say);
// `prepare` (home folder) puts files in place before the program starts.
// `args` are more command-line arguments (for example "--single-instance").
export async function startHeadless(binary, { endpoints: more = {}, prepare = null, args = [] } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-page-'));
  const closed = 'http://127.0.0.1:9/';
  const endpoints = path.join(home, 'endpoints.json');
  fs.writeFileSync(endpoints, JSON.stringify({ mirrors: [closed], api_hosts: [closed], updater_endpoints: [closed + 'updater.json'], lan_port: 0, time_scale: 0.01, ...more }));
  if (prepare) prepare(home);
  const env = {
    ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'), XDG_RUNTIME_DIR: path.join(home, 'run'), LANG: 'C.UTF-8',
  };
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  const child = spawn(binary, ['--endpoints', endpoints, '--listen', '127.0.0.1:0', ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  // Whatever happens to the test run, the program does not outlive it.
  const reap = () => { try { child.kill('SIGKILL'); } catch (e) { /* gone */ } };
  process.once('exit', reap);
  const line = await new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error('tevra-headless said nothing: ' + stderr)), 20000);
    rl.once('line', (l) => { clearTimeout(timer); resolve(l); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error('tevra-headless ended with ' + code + ': ' + stderr)); });
  });
  const m = /^listening (http:\/\/127\.0\.0\.1:\d+\/) (\S+)$/.exec(line);
  if (!m) throw new Error('unexpected first line: ' + line);
  const [, url, token] = m;
  return {
    url, token, home, env, endpoints,
    async stop() {
      try { await fetch(url + 'bridge/quit', { method: 'POST', headers: { 'X-Bridge-Token': token } }); } catch (e) { /* gone already */ }
      const ended = await Promise.race([new Promise((r) => child.once('exit', () => r(true))), new Promise((r) => setTimeout(() => r(false), 5000))]);
      if (!ended) child.kill('SIGKILL');
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}
