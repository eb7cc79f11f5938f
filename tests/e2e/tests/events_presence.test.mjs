// Two things that move with time or with the community service, against a scripted back end: the
// events slider counts down from the configuration's list when the events file cannot be read,
// and the Online block does not show a presence state it has no word for as "in the menu".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, server, browser } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { installedStatus, config } from '../lib/views-fixture.mjs';
import { communityAnswers, communityBefore, live } from '../lib/community-fixture.mjs';

pageSuite();

test('events from the configuration count down although the events file cannot be read', async () => {
  // The page clock starts at 10:00 UTC; the event starts 30 minutes later.
  const events = [{ id: 'cup', title: 'Winter cup', start: '2026-12-14T10:30:00Z' }];
  const { page, context, errors } = await openPage(browser, server.url, {
    seed: { status: installedStatus({ config: config({ events }) }), answers: { events_get: { __reject: 'no connection' } } }, clock: true,
  });
  const tag = () => page.textContent('#evBox .ev-tag');
  assert.equal(await tag(), 'in 30 min');
  await page.clock.runFor(5 * 60 * 1000);
  assert.equal(await tag(), 'in 25 min');
  assert.deepEqual(errors, []);
  await context.close();
});

test('online: a presence state without a word is shown as itself, never as "in the menu"', async () => {
  const snap = live();
  snap.launcher = [{ steam: '76561198000000005', state: 'afk' }, { steam: '76561198000000007', state: 'menu' }];
  const { page, context, errors } = await openPage(browser, server.url, {
    seed: { status: installedStatus({ components: [] }), answers: communityAnswers },
    before: communityBefore({ snapshot: snap }), clock: true,
  });
  await page.clock.runFor(1000);
  const dots = await page.evaluate(() => Array.from(document.querySelectorAll('.on-g.launcher .on-p')).map((r) => [r.querySelector('.on-u').textContent, r.querySelector('.st').className, r.querySelector('.st').title]));
  assert.deepEqual(dots, [['Lotus', 'st st-other', 'afk'], ['Mork', 'st st-menu', 'in the menu']]);
  assert.deepEqual(errors, []);
  await context.close();
});
