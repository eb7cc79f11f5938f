// Settings states that must not come apart: the removal button's "Sure?" and its armed state
// across every kind of redraw, a hotkey capture that ends when its pane is left, the hotkeys pane
// of a player whose game never wrote its key files (with a picture in each language, out/), and
// the refused save while the game runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pageSuite, server, browser, outDir } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { hotkeysView, newsStatus, events } from '../lib/settings-fixture.mjs';
import { communityAnswers, communityBefore } from '../lib/community-fixture.mjs';

pageSuite({ pictures: true });

const NO_KEY_FILES = 'the game has not written its key settings yet: start the game once, then come back';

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
    // Files being written grey the removal: it disarms rather than keep "Sure?" on a greyed button.
    ['an update progress event', () => page.evaluate(() => __backend.emit('progress', { phase: 'checking', bytes_done: 1, bytes_total: 4, downloaded: 0, reused: 0, from_cache: 0, mirror: '' })), null, { disarms: true }],
    ['a language change', async () => { await page.selectOption('#lang', 'ru'); await page.waitForFunction(() => document.documentElement.lang === 'ru'); }],
  ];
  let done = 0;
  for (const [what, redraw, first, { disarms } = {}] of redraws) {
    if (first) await first();
    const before = await renders();
    await page.click('#uninstall');
    const sure = await page.evaluate(() => t('unSure'));
    assert.equal(await label(), sure, what);
    await redraw();
    assert.ok((await renders()) > before, `${what} redrew the window`);
    if (disarms) {
      assert.equal(await page.evaluate(() => document.getElementById('uninstall').disabled), true, `${what} greys the removal`);
      assert.equal(await label(), await page.evaluate(() => t('unBtn')), `${what} disarms the greyed removal`);
      await page.evaluate(() => __backend.emit('update_done', { ok: true, summary: { updated: 0 } }));
      await page.waitForFunction(() => !document.getElementById('uninstall').disabled);
      assert.equal(await label(), await page.evaluate(() => t('unBtn')), `still disarmed once ${what} is over`);
      continue;
    }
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

test('hotkeys: a waiting capture ends when its pane or the window is left; keys typed elsewhere stay there', async () => {
  const answers = {
    ...communityAnswers,
    hotkeys_get: hotkeysView(),
    hotkeys_save: (a) => { (window.__backend.saves = window.__backend.saves || []).push(a); return { __reject: 'the game is running: your changes stay in the editor - close the game, then press Save' }; },
  };
  const { page, context, errors } = await openPage(browser, server.url, { seed: { status: newsStatus({ lang: 'ru' }), answers }, before: communityBefore() });
  await page.waitForFunction(() => !document.getElementById('chSendRow').classList.contains('hidden'));
  const attack = '#hotkeys .kk[data-k=":attack"]';
  const waitOn = async () => {
    await page.click('nav .tab[data-view=settings]');
    await page.click('.set-tab[data-set=hotkeys]');
    await page.click(attack);
    assert.equal(await page.evaluate(() => HK.wait), ':attack');
  };
  const leaves = [
    ['the Home view', () => page.click('nav .tab[data-view=home]')],
    ['the General pane', () => page.click('.set-tab[data-set=setMain]')],
    ['the window losing the focus', () => page.evaluate(() => window.dispatchEvent(new Event('blur')))],
  ];
  for (const [what, leave] of leaves) {
    await waitOn();
    await leave();
    assert.equal(await page.evaluate(() => HK.wait), '', `${what} ends the capture`);
    await page.click('nav .tab[data-view=home]');
    await page.fill('#chText', '');
    await page.click('#chText');
    await page.keyboard.type('gg wp');
    assert.equal(await page.inputValue('#chText'), 'gg wp', `after ${what} the chat box gets its keys`);
    await page.click('nav .tab[data-view=settings]');
    await page.click('.set-tab[data-set=hotkeys]');
    assert.equal(await page.textContent(attack), 'A', `after ${what} the binding is unchanged`);
  }
  assert.equal(await page.evaluate(() => (__backend.saves || []).length), 0);

  // A refused save while the game runs: the toast says, in the player's language, what the pane says.
  await page.evaluate(() => { S.game_running = true; render(); });
  await page.click(attack);
  await page.keyboard.press('KeyB');
  await page.waitForFunction(() => (__backend.saves || []).length === 1);
  await page.waitForFunction(() => !document.getElementById('hkSave').classList.contains('hidden'));
  assert.equal(await page.textContent('#toast'), 'Не сохранено: закройте игру и нажмите «Сохранить»');
  assert.equal(await page.textContent('#hkState'), 'Не сохранено: закройте игру и нажмите «Сохранить»');
  assert.deepEqual(errors, []);
  await context.close();
});

for (const lang of ['en', 'ru', 'es', 'fr', 'de']) {
  test(`hotkeys without key files (${lang}): the reason across the pane and nothing else`, async () => {
    const answers = { hotkeys_get: () => (window.__keyFiles ? window.__hk : { __reject: 'the game has not written its key settings yet: start the game once, then come back' }) };
    const { page, context, errors } = await openPage(browser, server.url, {
      seed: { status: newsStatus({ lang }), answers }, languages: [lang], before: `window.__hk = ${JSON.stringify(hotkeysView())};`,
    });
    await page.click('.tab-ico');
    await page.click('.set-tab[data-set=hotkeys]');
    await page.waitForSelector('#hkGridBox .note');
    await page.evaluate(() => document.fonts.ready);
    const drawn = await page.evaluate(() => {
      const pane = document.getElementById('hotkeys');
      const note = document.querySelector('#hkGridBox .note');
      const visible = Array.from(pane.querySelectorAll('*')).filter((el) => el.getClientRects().length && !note.contains(el) && !el.contains(note));
      const cs = getComputedStyle(pane);
      const room = pane.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      return { text: note.textContent, visible: visible.map((el) => el.id || el.className || el.tagName), share: note.getBoundingClientRect().width / room };
    });
    assert.equal(drawn.text, NO_KEY_FILES);
    assert.deepEqual(drawn.visible, [], 'nothing but the reason is drawn');
    assert.ok(drawn.share > 0.95, `the reason takes the pane's width (${drawn.share})`);
    await page.screenshot({ path: path.join(outDir, `hotkeys-no-files-${lang}-1120x700.png`) });

    // Once the game has written them, opening the pane again shows the editor.
    await page.evaluate(() => { window.__keyFiles = true; });
    await page.click('.set-tab[data-set=setMain]');
    await page.click('.set-tab[data-set=hotkeys]');
    await page.waitForSelector('#hkMain .kk');
    assert.ok(await page.evaluate(() => document.getElementById('hkReset').getClientRects().length > 0));
    assert.deepEqual(errors, []);
    await context.close();
  });
}
