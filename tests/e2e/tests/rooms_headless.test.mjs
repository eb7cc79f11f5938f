// Room links end to end: tevra-headless runs as the single instance, a second start hands it a
// link, and the page takes the link from the real back end, opens the rooms view and answers it
// (here: without the lobby-join add-on, the note how to turn it on).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { launch } from '../lib/browser.mjs';
import { findHeadless, startHeadless } from '../lib/headless.mjs';

const binary = findHeadless();
const skip = !binary && 'tevra-headless is not built';
let back;
let browser;

before(async () => {
  if (skip) return;
  back = await startHeadless(binary, { args: ['--single-instance'] });
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await back?.stop();
});

// A second start of the program with a link: it hands the link over and ends.
function secondStart(link) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--endpoints', back.endpoints, '--single-instance', link], { env: back.env, stdio: 'ignore' });
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('the second start did not end')); }, 30000);
    child.once('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
}

test('a link handed to the running program opens the rooms view and is answered on the page', { skip }, async () => {
  const context = await browser.newContext({ viewport: { width: 1120, height: 700 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(back.url + '?token=' + back.token);
  await page.waitForFunction(() => typeof S !== 'undefined' && S !== null, null, { timeout: 20000 });
  const rjText = () => page.evaluate(() => document.getElementById('rjText').textContent);

  // This installation has no lobby-join add-on: the page says how to turn it on and sends no join.
  assert.equal(await secondStart('TEVRA://JOIN/52176/?name=Evening+2v2&game=tevra'), 0);
  await page.waitForFunction(() => document.getElementById('rjText').textContent !== '', null, { timeout: 20000 });
  assert.equal(await page.evaluate(() => document.getElementById('rooms').classList.contains('hidden')), false);
  assert.equal(await rjText(), 'To join from a link, turn on the add-on “Join a lobby from the launcher” in Add-ons, then click the link again.');
  assert.equal(await page.evaluate(() => invoke('room_link_take', {})), null, 'the page took the link');
  // The lobby list comes from the community service, which is out of reach here.
  await page.waitForFunction(() => document.getElementById('roomsList').textContent === 'The list is not available right now.', null, { timeout: 20000 });
  assert.match(await page.textContent('#lrList'), /^Sign in with Steam/);

  // The largest id the page can carry exactly still reaches the join's checks; the back end
  // itself refuses larger ones as links it does not understand.
  await page.evaluate(() => rjShow('', 'ok'));
  assert.equal(await secondStart('tevra://join/9007199254740991?name=Big'), 0);
  await page.waitForFunction(() => document.getElementById('rjText').textContent !== '', null, { timeout: 20000 });
  assert.equal(await rjText(), 'To join from a link, turn on the add-on “Join a lobby from the launcher” in Add-ons, then click the link again.');
  assert.deepEqual(errors, []);
  await context.close();
});
