// The community views end to end: the page served by the real tevra-headless against the fake
// community service (of the test peers' program, on loopback). Silent sign-in with the Steam account
// of the test home, the history and a live message, a message sent from the page and confirmed
// by the stream, the Online picture pushed by the service, the developers' thread with a
// picture, sign-out, and the browser sign-in completed by a visit of the sign-in page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch } from '../lib/browser.mjs';
import { findHeadless, startHeadless } from '../lib/headless.mjs';
import { findPeers, startPeers } from '../lib/peers.mjs';

const binary = findHeadless();
const peers = findPeers();
const skip = (!binary && 'tevra-headless is not built') || (!peers && 'tevra_fake_peers is not built');
const PROBE = '<img src=x onerror="window.__pwned=1">';
let fake;
let back;
let browser;

before(async () => {
  if (skip) return;
  fake = await startPeers(peers);
  await fake.run({ cmd: 'add_message', room: 'all', text: 'welcome @Local Player', author: { steam: '76561198000000007', name: 'Mork', avatar: '' } });
  back = await startHeadless(binary, {
    endpoints: fake.endpoints,
    prepare: (home) => {
      // Steam on the test's home with one signed-in account: the page signs in silently.
      const steam = path.join(home, '.steam', 'steam');
      fs.mkdirSync(path.join(steam, 'config'), { recursive: true });
      fs.mkdirSync(path.join(steam, 'steamapps'), { recursive: true });
      fs.writeFileSync(path.join(steam, 'config', 'loginusers.vdf'), '"users"\n{\n\t"76561198000000042"\n\t{\n\t\t"AccountName"\t"local"\n\t\t"PersonaName"\t"Local Player"\n\t\t"MostRecent"\t"1"\n\t\t"Timestamp"\t"1700000000"\n\t}\n}\n');
    },
  });
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await back?.stop();
  await fake?.stop();
});

const opened = async () => (await (await fetch(back.url + 'bridge/opened', { headers: { 'X-Bridge-Token': back.token } })).json());

test('chat, Online, feedback and sign-in through tevra-headless and the fake community service', { skip, timeout: 120000 }, async () => {
  const context = await browser.newContext({ viewport: { width: 1120, height: 700 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error' && /Refused|Content Security Policy/.test(m.text())) errors.push(m.text()); });
  await page.goto(back.url + '?token=' + back.token);

  // Silent sign-in, then the history with the mention of the player.
  await page.waitForFunction(() => document.getElementById('meName') && document.getElementById('meName').textContent === 'Local Player', null, { timeout: 20000 });
  await page.waitForFunction(() => document.querySelectorAll('#chMsgs .ch-m').length === 1, null, { timeout: 10000 });
  assert.equal(await page.textContent('#chMsgs .ch-day'), 'Today');
  assert.equal(await page.textContent('#chMsgs .ch-at.me'), '@Local Player');
  await page.waitForFunction(() => /Games: 3/.test(document.getElementById('meBox').textContent), null, { timeout: 10000 });

  // A message from the page: sent once with its client id, listed once (answer and stream both carry it).
  await page.fill('#chText', 'hello from the launcher');
  await page.press('#chText', 'Enter');
  await page.waitForFunction(() => Array.from(document.querySelectorAll('#chMsgs .ch-m:not(.sending) .tx')).some((e) => e.textContent === 'hello from the launcher'), null, { timeout: 10000 });
  const says = (await fake.run({ cmd: 'requests', path: '/ladder/api/c/say' })).requests;
  assert.equal(says.length, 1);
  assert.deepEqual([says[0].body.room, says[0].body.text, typeof says[0].body.cid, says[0].body.token.length > 0], ['all', 'hello from the launcher', 'string', true]);
  await page.waitForTimeout(500);
  assert.equal((await page.$$eval('#chMsgs .ch-m .tx', (e) => e.map((x) => x.textContent))).filter((x) => x === 'hello from the launcher').length, 1);
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('chOut'))), []);

  // A live message from another player, with a hostile name.
  const live = await fake.run({ cmd: 'add_message', room: 'all', text: 'gg', author: { steam: '76561198000000009', name: PROBE, avatar: '' } });
  await fake.run({ cmd: 'push', name: 'msg', data: live.msg });
  await page.waitForFunction((p) => Array.from(document.querySelectorAll('#chMsgs .ch-m .meta b')).some((e) => e.textContent === p), PROBE, { timeout: 10000 });

  // The Online picture the service pushes; names stay text.
  const now = Math.floor(Date.now() / 1000);
  const snapshot = {
    now, users: { '76561198000000009': { name: PROBE, avatar: '', rating: 1501 }, '76561198000000042': { name: 'Local Player', avatar: '', rating: 1500 } },
    searching: [{ steam: '76561198000000009', mode: '1v1', race: 'eldar', since: now }], launcher: [{ steam: '76561198000000042', state: 'menu' }], ingame: [],
  };
  await fake.run({ cmd: 'push', name: 'online', data: snapshot });
  await page.waitForFunction(() => document.getElementById('onTotal').textContent === '2', null, { timeout: 10000 });
  assert.equal(await page.textContent('.on-g.look .on-u'), PROBE);

  // The developers' thread: a message with a picture, then the developers' answer.
  await page.click('.ch-tab[data-room=dev]');
  await page.waitForFunction(() => /^id [0-9a-f]{8}$/.test(document.getElementById('fbId').textContent), null, { timeout: 10000 });
  const shot = await page.screenshot({ clip: { x: 0, y: 0, width: 64, height: 48 } });
  await page.setInputFiles('#fbFile', [{ name: 'shot.png', mimeType: 'image/png', buffer: shot }]);
  await page.waitForFunction(() => document.querySelectorAll('#fbPics img').length === 1);
  await page.fill('#fbText', 'the relay test hangs');
  await page.click('#fbSend');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Sent, thank you!', null, { timeout: 10000 });
  await page.waitForFunction(() => Array.from(document.querySelectorAll('#fbMsgs .fb-m .tx')).some((e) => e.textContent === 'the relay test hangs'), null, { timeout: 10000 });
  const threads = (await fake.run({ cmd: 'threads' })).threads;
  const uid = Object.keys(threads)[0];
  assert.equal(uid.slice(0, 8), (await page.textContent('#fbId')).slice(3));
  assert.equal(threads[uid][0].images.length, 1);
  // The service's host is plain http here: the picture is a link, not loaded into the page.
  assert.equal(await page.$$eval('#fbMsgs .fb-m.me .fb-pic', (e) => e.length), 1);
  await fake.run({ cmd: 'dev_reply', uid, text: 'Which relay?' });
  await page.click('.ch-tab[data-room=all]');
  await page.click('.ch-tab[data-room=dev]');
  await page.waitForFunction(() => document.querySelector('#fbMsgs .fb-m.dev .tx') && document.querySelector('#fbMsgs .fb-m.dev .tx').textContent === 'Which relay?', null, { timeout: 10000 });
  await page.click('.ch-tab[data-room=all]');

  // Sign-out: the service is told, the card offers the sign-in.
  await page.click('#chOut');
  await page.waitForFunction(() => document.getElementById('chIn'), null, { timeout: 10000 });
  // The service is told on a thread of its own, which may still be on its way.
  const logouts = async () => (await fake.run({ cmd: 'logouts' })).logouts.length;
  for (let i = 0; i < 100 && (await logouts()) === 0; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(await logouts(), 1);
  assert.equal(await page.evaluate(() => localStorage.getItem('chNoAuto')), '1');

  // The browser sign-in: the silent one is refused, the page waits, a visit of the sign-in page
  // the program opened completes it.
  await fake.run({ cmd: 'refuse_local', answer: { ok: false, need_browser: true, error: 'confirm in the browser' } });
  const seen = (await opened()).length;
  await page.click('#chIn');
  await page.waitForFunction(() => /Waiting for the Steam sign-in/.test(document.getElementById('meBox').textContent), null, { timeout: 10000 });
  let url = '';
  for (let i = 0; i < 100 && !url; i++) {
    const list = await opened();
    if (list.length > seen) url = list.at(-1);
    else await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(url.startsWith(fake.endpoints.api_hosts[0] + '/ladder/api/c/login?'), url);
  assert.equal((await fetch(url)).status, 200);
  await page.waitForFunction(() => document.getElementById('meName') && document.getElementById('meName').textContent === 'Browser Player', null, { timeout: 20000 });
  assert.equal(await page.evaluate(() => localStorage.getItem('chNoAuto')), null);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
  await context.close();
});
