// Settings states that must not come apart: the removal button's "Sure?" and its armed state
// across every kind of redraw.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, server, browser } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { newsStatus, events } from '../lib/settings-fixture.mjs';

pageSuite();

test('removal: a redraw never takes "Sure?" off an armed button, and only a click on "Sure?" removes', async () => {
  const answers = {
    uninstall_tevra: () => { window.__backend.removedWith = (window.__backend.removedWith || []).concat([document.getElementById('uninstall').textContent]); return { files: 7 }; },
    set_setting: (a) => { if (a.key === 'lang') window.__backend.status.lang = a.value; return null; },
    events_get: { events: events(), source: 'file' },
  };
  const { page, context, errors } = await openPage(browser, server.url, { seed: { status: newsStatus(), answers }, clock: true });
  await page.click('.tab-ico');
  const label = () => page.textContent('#uninstall');
  const removals = () => page.evaluate(() => __backend.calls.filter((c) => c[1] === 'uninstall_tevra').length);
  // Counts the redraws, and finds when the minute timer redraws: right after the step that drew,
  // once the start-up's own redraws are over.
  await page.clock.runFor(10 * 1000);
  await page.evaluate(() => { const draw = window.render; window.__renders = 0; window.render = function () { window.__renders++; return draw(); }; });
  const renders = () => page.evaluate(() => window.__renders);
  for (let i = 0; i < 62 && (await renders()) === 0; i++) await page.clock.runFor(1000);
  assert.ok((await renders()) > 0, 'the minute timer redraws');
  // Each redraw the page makes on its own while the player reads "Sure?".
  const redraws = [
    ['the minute timer', () => page.clock.runFor(4500), () => page.clock.runFor(56 * 1000)],
    ['a net_rank event', () => page.evaluate(() => __backend.emit('net_rank', { api: [], mirrors: [] }))],
    ['an update progress event', () => page.evaluate(() => __backend.emit('progress', { phase: 'checking', bytes_done: 1, bytes_total: 4, downloaded: 0, reused: 0, from_cache: 0, mirror: '' }))],
    ['a language change', async () => { await page.selectOption('#lang', 'ru'); await page.waitForFunction(() => document.documentElement.lang === 'ru'); }],
  ];
  let done = 0;
  for (const [what, redraw, first] of redraws) {
    if (first) await first();
    const before = await renders();
    await page.click('#uninstall');
    const sure = await page.evaluate(() => t('unSure'));
    assert.equal(await label(), sure, what);
    await redraw();
    assert.ok((await renders()) > before, `${what} redrew the window`);
    assert.equal(await label(), await page.evaluate(() => t('unSure')), `"Sure?" stays after ${what}`);
    await page.click('#uninstall');
    await page.waitForFunction((n) => __backend.calls.filter((c) => c[1] === 'uninstall_tevra').length === n, done + 1);
    done++;
    await page.waitForFunction(() => !document.getElementById('uninstall').disabled);
    assert.equal(await label(), await page.evaluate(() => t('unBtn')), `idle again after ${what}`);
  }
  // Whatever puts the idle label back, a click on it only arms.
  await page.click('#uninstall');
  await page.evaluate(() => { document.getElementById('uninstall').textContent = t('unBtn'); });
  await page.click('#uninstall');
  assert.equal(await label(), await page.evaluate(() => t('unSure')));
  assert.equal(await removals(), done, 'a click on the idle label removed nothing');
  // The armed state ends with its label: 7 s later the next click arms again.
  await page.clock.runFor(7000);
  assert.equal(await label(), await page.evaluate(() => t('unBtn')));
  await page.click('#uninstall');
  assert.equal(await removals(), done);
  const sureTexts = await page.evaluate(() => [T.en.unSure, T.ru.unSure]);
  for (const text of await page.evaluate(() => __backend.removedWith)) assert.ok(sureTexts.includes(text), `removed while the button read "${text}"`);
  assert.deepEqual(errors, []);
  await context.close();
});
