// Texts that are longer in some languages than in English, in all five languages: the Play button
// while the game runs, the running event's card on Home, and the note over the open lobbies; with
// a picture of Home (game running) and of the events card in each language (out/).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pageSuite, server, browser, outDir } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { newsStatus, events } from '../lib/settings-fixture.mjs';
import { drawnWhole, inside, shootBox } from '../lib/boxes.mjs';

pageSuite({ pictures: true });

const LANGS = ['en', 'ru', 'es', 'fr', 'de'];

for (const lang of LANGS) {
  test(`${lang}: "Game is running" fits the Play button, the running event keeps its title, the lobbies note shows`, async () => {
    const answers = { events_get: { events: events(), source: 'file' } };
    const { page, context, errors } = await openPage(browser, server.url, {
      seed: { status: newsStatus({ lang, game_running: true }), answers }, clock: true, languages: [lang],
    });
    await page.waitForFunction(() => document.querySelectorAll('#evBox .ev-card').length === 4);
    await page.evaluate(() => document.fonts.ready);
    assert.equal(await page.evaluate(() => document.getElementById('play').textContent), await page.evaluate(() => t('running')));
    assert.equal(await page.evaluate(drawnWhole, '#play'), '', 'Play at 1120 px');

    // The first card is the running event: its whole title, its "on now" tag and its link show.
    const card = '#evBox .ev-card:first-child';
    assert.equal(await page.evaluate(drawnWhole, `${card} .ev-t > span:first-child`), '', 'event title');
    assert.ok(await page.evaluate(inside, [`${card} .ev-tag.now`, '#evBox .ev-view']), 'the "on now" tag is in view');
    assert.ok(await page.evaluate(inside, [`${card} .ev-link`, '#evBox .ev-view']), 'the link is in view');
    assert.ok(await page.evaluate(inside, [`${card} .ev-info:last-child`, '#evBox .ev-view']), 'the last point is in view');
    await page.screenshot({ path: path.join(outDir, `home-running-${lang}-1120x700.png`) });
    await shootBox(page, '#evBox', path.join(outDir, `events-${lang}-1120x700.png`));

    // The smaller footer below 1040 px.
    await page.setViewportSize({ width: 1000, height: 700 });
    assert.equal(await page.evaluate(drawnWhole, '#play'), '', 'Play at 1000 px');

    // The lobbies tab has its note under the heading, in the page's language.
    await page.click('nav .tab[data-view=rooms]');
    const note = await page.evaluate(() => {
      const el = document.querySelector('.rooms-relic [data-t=roomsNote]');
      return el && el.getClientRects().length ? el.textContent : '';
    });
    assert.equal(note, await page.evaluate(() => t('roomsNote')));
    assert.notEqual(note, '');
    assert.deepEqual(errors, []);
    await context.close();
  });
}
