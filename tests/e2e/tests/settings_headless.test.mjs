// The Settings panes through the real back end: tevra-headless stores the switches, answers the
// hotkeys with its own refusal when the game never wrote its key settings, and reports its servers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from '../lib/browser.mjs';
import { findHeadless, startHeadless } from '../lib/headless.mjs';

const binary = findHeadless();
let back;
let browser;
before(async () => { if (!binary) return; back = await startHeadless(binary); browser = await launch(); });
after(async () => { await browser?.close(); await back?.stop(); });

test('settings switches survive a reload through the back end; hotkeys and servers answer', { skip: !binary && 'tevra-headless is not built' }, async () => {
  const context = await browser.newContext({ viewport: { width: 1120, height: 700 }, locale: 'en-US' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(back.url + '?token=' + back.token);
  await page.waitForFunction(() => typeof S !== 'undefined' && S !== null, null, { timeout: 20000 });
  await page.click('.tab-ico');
  const ticks = () => page.evaluate(() => [document.getElementById('cache').value, document.getElementById('usage').checked, document.getElementById('closeQuits').checked]);
  const first = await ticks();
  await page.selectOption('#cache', '2048');
  await page.click('#usage');
  await page.click('#closeQuits');
  await page.waitForFunction(() => S.cache_mb === 2048 && S.usage_stats === false && S.close_quits === true, null, { timeout: 20000 });
  await page.reload();
  await page.waitForFunction(() => typeof S !== 'undefined' && S !== null, null, { timeout: 20000 });
  assert.deepEqual(await ticks(), ['2048', !first[1], !first[2]]);

  // No key settings written by the game yet: the back end's own text stands in the grid box.
  const hk = await page.evaluate(() => invoke('hotkeys_get').then(() => '', (e) => errText(e)));
  assert.ok(hk, 'hotkeys_get fails without the game\'s key settings');
  await page.click('.tab-ico');
  await page.click('.set-tab[data-set=hotkeys]');
  await page.waitForFunction(() => document.querySelector('#hkGridBox .note'));
  assert.equal(await page.textContent('#hkGridBox .note'), hk);
  // The launcher's servers: every address of this run is closed, so no row is in use.
  await page.click('.set-tab[data-set=setNet]');
  await page.waitForFunction(() => document.querySelectorAll('#netList .net-r, #netList .note').length > 0, null, { timeout: 20000 });
  assert.equal(await page.evaluate(() => document.querySelectorAll('#netList .chip').length), 0);
  assert.deepEqual(errors, []);
  await context.close();
});
