// Home's texts that run longest in the other languages, in all five languages, measured in the
// drawn page: the owner's name in the Online block's launcher-room rows, the chat header's
// send-logs button after the language changed in Settings, and the status line of a first start
// offline. With a picture of each in every language (out/ only: no reference pictures).
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { pageSuite, server, browser } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { openCommunityPage } from '../lib/community-fixture.mjs';
import { installedStatus } from '../lib/views-fixture.mjs';
import { drawnWhole, inside, shootBox } from '../lib/boxes.mjs';

pageSuite();

const outDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'out');
before(() => fs.mkdirSync(outDir, { recursive: true }));

const LANGS = ['en', 'ru', 'es', 'fr', 'de'];

// Open launcher rooms, all owned by the player with the longest name of the fixture, with every
// kind of row end: a room of the mod and a vanilla one (its tag is the longest in French) to
// join, the player's own room, and a full one.
const OWNER = '76561198000000004'; // Kommissar Yarrick
const room = (id, game, players, cap) => ({
  id, name: 'Evening ' + id, game, ver: game === 'tevra' ? '3.4.0' : '', mode: cap === 4 ? '2v2' : '1v1', map: '2p_calderis', map_name: 'Calderis Refinery',
  state: 'lobby', players, cap, owner: OWNER, owner_name: 'Kommissar Yarrick',
});
const ROOMS = [room('r1', 'tevra', 3, 4), room('r2', 'vanilla', 1, 2), room('r3', 'vanilla', 1, 2), room('r4', 'vanilla', 2, 2)];

// Every part of every launcher-room row inside its row, and the rows inside the Online block.
function roomRowsInside() {
  const groups = document.getElementById('onGroups').getBoundingClientRect();
  const out = [];
  document.querySelectorAll('.on-g.lroom .on-p').forEach((row, i) => {
    const r = row.getBoundingClientRect();
    if (r.left < groups.left - 1 || r.right > groups.right + 1) out.push(`row ${i} beside the block`);
    row.querySelectorAll('*').forEach((el) => {
      const b = el.getBoundingClientRect();
      if (b.left < r.left - 1 || b.right > r.right + 1 || b.top < r.top - 1 || b.bottom > r.bottom + 1) out.push(`row ${i}: ${el.className || el.tagName} outside`);
    });
  });
  return out;
}

for (const lang of LANGS) {
  test(`${lang}: the launcher-room rows of the Online block keep the owner's whole name`, async () => {
    const { page, context, errors } = await openCommunityPage(browser, server.url, { lang, answers: { lroom_list: { rooms: ROOMS } } });
    // The player sits in the third room: its row ends in "You are here".
    await page.evaluate(() => { LR.room = { id: 'r3' }; onRender(); });
    await page.evaluate(() => document.fonts.ready);
    assert.deepEqual(await page.$$eval('.on-g.lroom .on-p > :last-child', (els) => els.map((e) => e.textContent)),
      await page.evaluate(() => [t('lrJoin'), t('lrJoin'), t('roomsHere'), t('lrFull')]));
    for (const [width, height] of [[1120, 700], [1000, 700]]) {
      await page.setViewportSize({ width, height });
      for (let i = 0; i < ROOMS.length; i++) {
        assert.equal(await page.evaluate(drawnWhole, ['.on-g.lroom .on-u', i]), '', `the owner's name in row ${i + 1} at ${width} px`);
      }
      assert.deepEqual(await page.evaluate(roomRowsInside), [], `at ${width} px`);
      await shootBox(page, '#onBox', path.join(outDir, `online-rooms-${lang}-${width}x${height}.png`));
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
}

// The send-logs button beside the chat tabs, inside the chat panel's header.
function logsBesideTabs() {
  const box = (el) => el.getBoundingClientRect();
  const btn = box(document.getElementById('sendLogsHome'));
  const tabs = box(document.getElementById('chTabs'));
  const head = box(document.querySelector('.ch-head'));
  return {
    inside: btn.width > 0 && btn.left >= head.left - 0.5 && btn.right <= head.right + 0.5,
    besideTabs: btn.top < tabs.bottom && btn.bottom > tabs.top && tabs.right <= btn.left + 0.5,
  };
}

for (const lang of LANGS) {
  test(`${lang}: after the language is changed in Settings, Home fits the send-logs button again`, async () => {
    const from = lang === 'en' ? 'fr' : 'en';
    const { page, context, errors } = await openPage(browser, server.url, { seed: { status: installedStatus({ lang: from }) } });
    await page.evaluate(() => document.fonts.ready);
    const ok = { inside: true, besideTabs: true };
    assert.deepEqual(await page.evaluate(logsBesideTabs), ok, `in ${from} at load`);
    await page.click('nav .tab-ico');
    await page.selectOption('#lang', lang);
    await page.waitForFunction((l) => document.documentElement.lang === l, lang);
    await page.click('nav .tab[data-view=home]');
    assert.deepEqual(await page.evaluate(logsBesideTabs), ok, 'back on Home after the change');
    await page.screenshot({ path: path.join(outDir, `home-after-language-${lang}-1120x700.png`) });
    // The window made smaller while Settings is shown: fitted when Home shows again.
    await page.click('nav .tab-ico');
    await page.setViewportSize({ width: 900, height: 600 });
    await page.click('nav .tab[data-view=home]');
    assert.deepEqual(await page.evaluate(logsBesideTabs), ok, 'back on Home in a smaller window');
    assert.deepEqual(errors, []);
    await context.close();
  });
}

// A first start without a connection: nothing installed, no configuration, the refresh failed.
for (const lang of LANGS) {
  test(`${lang}: the status line of a first start offline is shown whole, the footer keeps its height`, async () => {
    const { page, context, errors } = await openPage(browser, server.url, {
      seed: { status: { lang, config_loaded: false, last_error: 'offline: no mirror answered' } },
    });
    await page.evaluate(() => document.fonts.ready);
    assert.equal(await page.textContent('#statusText'), await page.evaluate(() => t('offlineNothing')));
    for (const [width, height] of [[1120, 700], [1000, 700]]) {
      await page.setViewportSize({ width, height });
      assert.equal(await page.evaluate(drawnWhole, '#statusText'), '', `the status text at ${width} px`);
      const layout = await page.evaluate(() => ({
        footer: document.querySelector('footer').getBoundingClientRect().height,
        scrolls: document.documentElement.scrollWidth > innerWidth || document.documentElement.scrollHeight > innerHeight,
      }));
      assert.deepEqual(layout, { footer: 76, scrolls: false }, `at ${width} px`);
      for (const sel of ['.status', '#play', '.ver-pick']) assert.ok(await page.evaluate(inside, [sel, 'footer']), `${sel} inside the footer at ${width} px`);
      await page.screenshot({ path: path.join(outDir, `first-start-offline-${lang}-${width}x${height}.png`) });
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
}
