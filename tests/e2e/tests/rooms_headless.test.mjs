// Room links end to end: tevra-headless runs as the single instance, a second start hands it a
// link, and the page takes the link from the real back end, opens the rooms view and answers it
// (here: without the lobby-join add-on, the note how to turn it on); and the lobby list from the
// fake community service through the real back end.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launch } from '../lib/browser.mjs';
import { findHeadless, startHeadless } from '../lib/headless.mjs';
import { findPeers, startPeers } from '../lib/peers.mjs';
import { LOBBIES } from '../lib/rooms-fixture.mjs';

const binary = findHeadless();
const skip = !binary && 'tevra-headless is not built';
let back;
let browser;
// A game folder, so that a link reaches the add-on's check rather than the missing game's.
const GAME = '.local/share/Steam/steamapps/common/Dawn of War II - Retribution';

before(async () => {
  if (skip) return;
  back = await startHeadless(binary, {
    args: ['--single-instance'],
    prepare: (home) => {
      fs.mkdirSync(path.join(home, GAME), { recursive: true });
      fs.writeFileSync(path.join(home, GAME, 'DOW2.exe'), 'MZ');
    },
  });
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

const peersBinary = findPeers();
test('the lobby list comes from the community service through the back end; its host is used for pictures only over https', { skip: skip || (!peersBinary && 'tevra_fake_peers is not built') }, async () => {
  const peers = await startPeers(peersBinary, { live_rooms: { rooms: LOBBIES } });
  const own = await startHeadless(binary, { endpoints: { api_hosts: peers.endpoints.api_hosts } });
  const context = await browser.newContext({ viewport: { width: 1120, height: 700 } });
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    // Pictures off this machine fail at once: the test reaches nothing outside.
    await page.route((url) => !/^127\./.test(url.hostname), (r) => r.abort());
    await page.goto(own.url + '?token=' + own.token);
    await page.waitForFunction(() => typeof S !== 'undefined' && S !== null, null, { timeout: 20000 });
    await page.click('nav .tab[data-view=rooms]');
    await page.waitForSelector('#roomsList .room', { timeout: 20000 });
    const seen = await page.evaluate(() => ({
      n: document.getElementById('roomsN').textContent,
      names: Array.from(document.querySelectorAll('#roomsList .rn')).map((e) => e.textContent),
      host: RM.host,
      mini: document.querySelector('#roomsList .mmap').dataset.pic,
      join: document.querySelectorAll('#roomsList .rjoin').length,
    }));
    assert.deepEqual(seen.names, LOBBIES.map((r) => r.name));
    assert.equal(seen.n, '5');
    assert.equal(seen.host, peers.endpoints.api_hosts[0].replace(/\/$/, ''), 'the back end names the host that answered');
    // The loopback host is plain http: the pictures keep the built-in https host.
    assert.equal(seen.mini, 'https://ladder.tevra.gg/tevra/assets/mini/4p%20vandis%27ridge%29.png');
    assert.equal(seen.join, 0, 'this installation has no lobby-join add-on');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await own.stop();
    await peers.stop();
  }
});
