// Runs the browser test files, CONCURRENCY at a time, each in node's test runner in a process
// group of its own with LIMIT_MS for the whole file; prints each file's output once it has ended
// with its time against the limit, then the times of all files, longest first. A file over its
// limit is ended with everything it started (browsers, tevra-headless, fakes) and fails.
// Usage: node lib/run-files.mjs CONCURRENCY LIMIT_MS FILE...
import { spawn } from 'node:child_process';
import path from 'node:path';

const [concurrency, limitMs, ...files] = process.argv.slice(2);
const limit = Number(limitMs);
const results = [];

function runFile(file) {
  return new Promise((resolve) => {
    const started = Date.now();
    const child = spawn(process.execPath, ['--test', '--test-reporter=spec', `--test-timeout=${limit}`, file], { detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { out += d; });
    const endGroup = () => { try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* already gone */ } };
    let overran = false;
    const timer = setTimeout(() => { overran = true; endGroup(); }, limit);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      endGroup(); // whatever the file left behind
      const ms = Date.now() - started;
      const ok = code === 0 && !overran;
      const why = overran ? ` - ended at its limit of ${limit / 1000} s` : (ok ? '' : ` - exit ${code ?? signal}`);
      process.stdout.write(`\n== ${path.basename(file)}: ${(ms / 1000).toFixed(1)} s of ${limit / 1000} s${ok ? '' : ' FAILED' + why}\n${out}`);
      results.push({ file, ms, ok });
      resolve();
    });
  });
}

const queue = [...files];
await Promise.all(Array.from({ length: Math.max(1, Number(concurrency)) }, async () => {
  while (queue.length) await runFile(queue.shift());
}));
results.sort((a, b) => b.ms - a.ms);
console.log(`\nTime per test file (${concurrency} at once, limit ${limit / 1000} s each):`);
for (const r of results) console.log(`  ${(r.ms / 1000).toFixed(1).padStart(6)} s  ${String(Math.round((100 * r.ms) / limit)).padStart(3)}%  ${path.basename(r.file)}${r.ok ? '' : '  FAILED'}`);
const failed = results.filter((r) => !r.ok);
console.log(failed.length ? `${failed.length} of ${results.length} test files failed.` : `All ${results.length} test files passed.`);
process.exit(failed.length ? 1 : 0);
