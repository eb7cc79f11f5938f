// The frame (header, tabs, views, footer, Play) at the start size, the smallest and a large window,
// in English and Russian. The pictures go to out/; with UPDATE_SCREENS=1 they replace the
// reference pictures in screens/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pageSuite, server, browser, outDir } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { installedStatus } from '../lib/views-fixture.mjs';

pageSuite({ pictures: true });

const SIZES = [[1120, 700], [900, 600], [1600, 900]];
for (const lang of ['en', 'ru']) {
  for (const [width, height] of SIZES) {
    test(`frame ${lang} ${width}x${height}`, async () => {
      const { page, context, errors } = await openPage(browser, server.url, { seed: { status: { lang } }, size: { width, height } });
      await page.evaluate(() => document.fonts.ready);
      const box = (sel) => page.evaluate((s) => { const r = document.querySelector(s).getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; }, sel);
      const header = await box('header');
      const footer = await box('footer');
      const play = await box('#play');
      assert.equal(header.h, 52);
      assert.equal(footer.h, 76);
      assert.equal(footer.y + footer.h, height);
      assert.ok(play.x + play.w <= width && play.y >= footer.y, 'Play sits inside the footer');
      const facts = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        scrolls: document.documentElement.scrollWidth > innerWidth || document.documentElement.scrollHeight > innerHeight,
        play: document.getElementById('play').textContent,
        capitals: document.fonts.check('700 12px Cinzel'),
        book: document.fonts.check('400 15px Spectral', document.documentElement.lang === 'ru' ? 'Игра' : 'Play'),
        tabs: Array.from(document.querySelectorAll('nav .tab')).map((b) => b.getBoundingClientRect().right <= innerWidth),
      }));
      assert.deepEqual(facts, {
        lang, scrolls: false, play: lang === 'ru' ? 'Установить Tevra' : 'Install Tevra', capitals: true, book: true, tabs: [true, true, true, true],
      });
      await page.screenshot({ path: path.join(outDir, `frame-${lang}-${width}x${height}.png`) });
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
}

// The Home view of an installed mod in every language at the start size and the smallest window:
// the chat header keeps the send-logs button on the tabs' row, the add-ons heading's link stays
// on one line, and Russian headings are set in one face that has Cyrillic.
for (const lang of ['en', 'ru', 'es', 'fr', 'de']) {
  for (const [width, height] of [[1120, 700], [900, 600]]) {
    test(`home ${lang} ${width}x${height}`, async () => {
      const { page, context, errors } = await openPage(browser, server.url, { seed: { status: installedStatus({ lang }) }, size: { width, height } });
      await page.evaluate(() => document.fonts.ready);
      const facts = await page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const head = document.querySelector('.ch-head').getBoundingClientRect();
        const logs = box('sendLogsHome');
        const tabs = box('chTabs');
        const all = box('allComps');
        return {
          logsBesideTabs: logs.top < tabs.bottom && logs.bottom > tabs.top,
          logsInside: logs.right <= head.right + 0.5,
          logsNamed: (document.getElementById('sendLogsHome').getAttribute('aria-label') || '').length > 0,
          allOneLine: all.height < 24,
          headingFace: getComputedStyle(document.querySelector('.h')).fontFamily.split(',')[0].replace(/"/g, ''),
          cyrillicCaps: document.documentElement.lang === 'ru' ? document.fonts.check('700 12px "Cormorant SC"', 'НОВОСТИ') : true,
        };
      });
      assert.deepEqual(facts, {
        logsBesideTabs: true, logsInside: true, logsNamed: true, allOneLine: true,
        headingFace: lang === 'ru' ? 'Cormorant SC' : 'Cinzel', cyrillicCaps: true,
      });
      await page.screenshot({ path: path.join(outDir, `home-${lang}-${width}x${height}.png`) });
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
}
