// End to end through the real back end: tevra-headless with a loopback mirror published by the
// test publisher; the page installs the mod through Play and then shows it installed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from '../lib/browser.mjs';
import { findHeadless, startHeadless } from '../lib/headless.mjs';
import { findPublisher, testKey, publishVersion, publishConfig, serveMirror } from '../lib/mirror.mjs';

const binary = findHeadless();
const publisher = findPublisher();
const skip = (!binary && 'tevra-headless is not built') || (!publisher && 'tevra-publish is not built');
const GAME = '.local/share/Steam/steamapps/common/Dawn of War II - Retribution';
let scratch;
let mirror;
let back;
let browser;

before(async () => {
  if (skip) return;
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-views-'));
  const root = path.join(scratch, 'mirror');
  const key = testKey();
  const files = { 'GameAssets/Archives/Tevra_Units.sga': Buffer.alloc(300 * 1024, 7), 'GameAssets/Config/tevra.ini': '[tevra]\nversion=3.4.0\n' };
  publishVersion(publisher, key, root, '3.4.0', files, scratch);
  publishConfig(key, root, { schema: 1, channels: [{ id: 'main', name: { en: 'Tevra 3.4' }, version: '3.4.0', default: true }] });
  mirror = await serveMirror(root);
  back = await startHeadless(binary, {
    endpoints: { mirrors: [mirror.url], config_public_key: key.publicKey },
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
  await mirror?.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

test('the page installs the mod from the loopback mirror and then shows it installed', { skip }, async () => {
  const context = await browser.newContext({ viewport: { width: 1120, height: 700 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(back.url + '?token=' + back.token);
  // The start-up refresh brings the configuration: Play offers the install.
  await page.waitForFunction(() => typeof S !== 'undefined' && S && S.config_loaded && !document.getElementById('play').disabled, null, { timeout: 20000 });
  assert.deepEqual(await page.evaluate(() => [S.game_found, S.installed_version, document.getElementById('play').textContent, document.getElementById('verBtn').textContent]),
    [true, '', 'Install Tevra', 'Tevra 3.4not installed']);
  await page.evaluate(() => { window.__events = []; ['net', 'progress', 'update_done'].forEach((n) => listen(n, (e) => window.__events.push([n, e.payload]))); });
  await page.click('#play');
  await page.waitForFunction(() => window.__events.some((e) => e[0] === 'update_done'), null, { timeout: 60000 });
  const done = await page.evaluate(() => window.__events.find((e) => e[0] === 'update_done')[1]);
  assert.equal(done.ok, true, JSON.stringify(done));
  assert.equal(done.summary.updated, 2);
  assert.ok(await page.evaluate(() => window.__events.some((e) => e[0] === 'progress')), 'progress came');
  await page.waitForFunction(() => S.installed_version === '3.4.0' && !S.busy);
  const view = await page.evaluate(() => ({
    play: document.getElementById('play').textContent, disabled: document.getElementById('play').disabled,
    ver: document.getElementById('verBtn').textContent, status: document.getElementById('statusText').textContent,
    toast: document.getElementById('toast').textContent,
  }));
  assert.deepEqual(view, { play: 'Play', disabled: false, ver: 'Tevra 3.4✓ installed', status: 'Done ✓', toast: 'Done: 2 file(s) updated, downloaded ' + await page.evaluate(() => mb(S && window.__events.find((e) => e[0] === 'update_done')[1].summary.downloaded)) });
  const home = back.home;
  assert.equal(fs.readFileSync(path.join(home, GAME, 'GameAssets/Config/tevra.ini'), 'utf8'), '[tevra]\nversion=3.4.0\n');
  assert.deepEqual(errors, []);
  await context.close();
});
