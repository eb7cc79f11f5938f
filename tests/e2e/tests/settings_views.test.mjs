// The Settings panes (general, network and servers, hotkeys) and the Home view's news, events,
// announcements and banners against a scripted back end, with pictures of each pane in English and
// Russian (out/, or screens/ with UPDATE_SCREENS=1).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pageSuite, server, browser, outDir } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { hotkeysView, NET_REPORT, RELIC_TROUBLE, gameNetReport, newsStatus, events } from '../lib/settings-fixture.mjs';

pageSuite({ pictures: true });

// set_setting stores into the scripted status, so that a reload shows what was stored.
const storingSetSetting = (a) => {
  const field = { lang: 'lang', cache_mb: 'cache_mb', usage_stats: 'usage_stats', mute_mention: 'mute_mention', close_quits: 'close_quits', lan_share: 'lan_share', extra_mirror: 'extra_mirror' }[a.key];
  if (field) window.__backend.status[field] = a.value;
  if (a.key === 'dismiss') window.__backend.status.dismissed = (window.__backend.status.dismissed || []).concat([a.value]);
  (window.__backend.settings = window.__backend.settings || []).push([a.key, a.value]);
  return null;
};
const calls = (page, name) => page.evaluate((n) => __backend.calls.filter((c) => c[1] === n).length, name);

test('settings: every switch is stored and survives a reload; repair and clean-up lock; the about line', async () => {
  const { page, context, errors } = await openPage(browser, server.url, { seed: { status: newsStatus(), answers: { set_setting: storingSetSetting } } });
  await page.click('.tab-ico');
  const state = () => page.evaluate(() => ({
    cache: document.getElementById('cache').value, usage: document.getElementById('usage').checked,
    mute: document.getElementById('muteMention').checked, quits: document.getElementById('closeQuits').checked,
    dir: document.getElementById('gameDir').value, about: document.getElementById('about').textContent,
    locked: [document.getElementById('repair').disabled, document.getElementById('junk').disabled],
    removal: document.getElementById('uninstall').disabled,
    why: (() => { const n = document.querySelector('#setMain .set-lock'); return n.classList.contains('hidden') ? '' : n.textContent; })(),
  }));
  assert.deepEqual(await state(), { cache: '6144', usage: true, mute: true, quits: false, dir: '/games/Dawn of War II - Retribution', about: 'Tevra Launcher 1.4.26 · Linux', locked: [false, false], removal: false, why: '' });
  // Keeping no earlier version reads "Off", not "0".
  assert.deepEqual(await page.evaluate(() => Array.from(document.getElementById('cache').options).map((o) => o.textContent)), ['Off', '2 GB', '6 GB', '12 GB']);
  await page.selectOption('#cache', '12288');
  await page.click('#usage');
  await page.click('#muteMention');
  await page.click('#closeQuits');
  await page.waitForFunction(() => (__backend.settings || []).length === 4);
  assert.deepEqual(await page.evaluate(() => __backend.settings), [['cache_mb', 12288], ['usage_stats', false], ['mute_mention', false], ['close_quits', true]]);
  await page.evaluate(() => reload());
  assert.deepEqual(await state(), { cache: '12288', usage: false, mute: false, quits: true, dir: '/games/Dawn of War II - Retribution', about: 'Tevra Launcher 1.4.26 · Linux', locked: [false, false], removal: false, why: '' });
  // A stored cache size none of the entries has shows no entry; repair and clean-up lock while the game runs.
  await page.evaluate(() => { S.cache_mb = 999; S.game_running = true; render(); });
  assert.equal(await page.evaluate(() => document.getElementById('cache').selectedIndex), -1);
  // Each lock says why; the removal is greyed with them while the game runs or files are written.
  const lock = async () => { const st = await state(); return [st.locked, st.removal, st.why]; };
  assert.deepEqual(await lock(), [[true, true], true, 'The game is running: close it to repair, clean up or remove Tevra.']);
  await page.evaluate(() => { S.game_running = false; S.busy = true; render(); });
  assert.deepEqual(await lock(), [[true, true], true, 'Files are being updated: repair, clean-up and removal wait until that is done.']);
  await page.evaluate(() => { S.busy = false; S.installed_version = ''; render(); });
  assert.deepEqual(await lock(), [[true, true], false, 'Tevra is not installed: there is nothing to repair or clean up.']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('settings: the language redraws every text and sends the tray labels once', async () => {
  const { page, context } = await openPage(browser, server.url, { seed: { status: newsStatus(), answers: { set_setting: storingSetSetting } } });
  await page.click('.tab-ico');
  const before = await calls(page, 'set_tray_labels');
  await page.selectOption('#lang', 'ru');
  await page.waitForFunction(() => document.documentElement.lang === 'ru');
  const texts = await page.evaluate(() => [document.querySelector('[data-t=junk]').textContent, document.getElementById('about').textContent, document.querySelector('#news .news-item .t').textContent]);
  assert.equal(texts[0], 'Убрать мусор');
  assert.equal(texts[2], 'Вышла Tevra 3.4');
  assert.equal(await calls(page, 'set_tray_labels'), before + 1);
  await context.close();
});

test('settings: the removal asks twice within 6 s, the clean-up asks then repairs, the logs button cycles', async () => {
  const answers = {
    set_setting: storingSetSetting,
    uninstall_tevra: () => ({ files: 42, removed: [] }),
    clean_junk: () => ({ moved: [], uninjected: [], backup: '' }),
    start_update: (a) => { window.__backend.updates = (window.__backend.updates || []).concat([a]); return null; },
    send_logs: () => new Promise((r) => { window.__backend.logsDone = r; }),
  };
  const { page, context, errors } = await openPage(browser, server.url, { seed: { status: newsStatus(), answers }, clock: true });
  await page.click('.tab-ico');
  const label = () => page.textContent('#uninstall');
  await page.click('#uninstall');
  assert.equal(await label(), 'Sure? Press again to remove');
  await page.clock.runFor(7000);
  assert.equal(await label(), 'Remove Tevra completely');
  await page.click('#uninstall');
  assert.equal(await label(), 'Sure? Press again to remove', 'a click after 7 s arms again');
  assert.equal(await calls(page, 'uninstall_tevra'), 0);
  await page.clock.runFor(2000);
  await page.click('#uninstall');
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('42'));
  assert.equal(await calls(page, 'uninstall_tevra'), 1);
  await page.waitForFunction(() => __backend.calls.filter((c) => c[1] === 'refresh').length >= 2);
  assert.equal(await label(), 'Remove Tevra completely');

  // Clean-up: the question, then clean_junk, then a repair even when nothing was found.
  await page.click('#junk');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.modal .box button').length), 2);
  await page.click('.modal button.red');
  await page.waitForFunction(() => (__backend.updates || []).length === 1);
  assert.equal(await page.textContent('#toast'), 'Nothing to clean up');
  assert.deepEqual(await page.evaluate(() => __backend.updates[0]), { repair: true });
  assert.equal(await page.evaluate(() => document.querySelectorAll('.modal').length), 0);

  await page.fill('#diagName', '  Kell ');
  await page.click('#sendLogs');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('sendLogs').disabled, document.getElementById('sendLogs').textContent]), [true, 'Sending…']);
  await page.evaluate(() => __backend.logsDone('R-77'));
  await page.waitForFunction(() => !document.getElementById('sendLogs').disabled);
  assert.equal(await page.textContent('#sendLogs'), 'Send logs');
  assert.ok((await page.textContent('#toast')).includes('R-77'));
  assert.equal(await page.evaluate(() => localStorage.getItem('diagName')), 'Kell');
  assert.deepEqual(errors, []);
  await context.close();
});

test('hotkeys: capture, linked repair, duplicates, search, a refused save and a save after the game closed', async () => {
  const answers = {
    hotkeys_get: () => JSON.parse(JSON.stringify(window.__hk)),
    hotkeys_save: (a) => {
      (window.__backend.saves = window.__backend.saves || []).push(a);
      if (window.__backend.status.game_running) return { __reject: 'the game is running: close it to change hotkeys' };
      for (const b of window.__hk.bindings) { const k = b.scope + ':' + b.name; if (k in a.changes) b.value = a.changes[k]; }
      window.__hk.grid = a.grid;
      return JSON.parse(JSON.stringify(window.__hk));
    },
  };
  const { page, context, errors } = await openPage(browser, server.url, {
    seed: { status: newsStatus(), answers }, before: `window.__hk = ${JSON.stringify(hotkeysView())};`,
  });
  await page.click('.tab-ico');
  await page.click('.set-tab[data-set=hotkeys]');
  await page.waitForSelector('#hkMain .kk');
  const key = (k) => page.locator(`#hotkeys .kk[data-k="${k}"]`).first();
  const value = (k) => page.evaluate((x) => hkVal(x), k);

  await key(':attack').click();
  assert.equal(await key(':attack').textContent(), 'press a key…');
  await page.keyboard.press('Control+Shift+KeyQ');
  await page.waitForFunction(() => (__backend.saves || []).length === 1);
  assert.equal(await value(':attack'), 'Control+Shift+Q');

  await key(':halt').click();
  await page.keyboard.down('Alt');
  await page.keyboard.down('Control');
  await page.keyboard.press('Digit5');
  await page.keyboard.up('Control');
  await page.keyboard.up('Alt');
  await page.waitForFunction(() => __backend.saves.length === 2);
  assert.equal(await value(':halt'), 'Control+Alt+5');

  await key(':retreat').click();
  await page.keyboard.press('Shift');
  assert.equal(await key(':retreat').textContent(), 'press a key…', 'Shift alone keeps it waiting');
  await page.keyboard.press('Escape');
  assert.equal(await key(':retreat').textContent(), 'R');
  assert.equal(await page.evaluate(() => __backend.saves.length), 2);

  // Linked repair: the global command and the three abilities on P follow; the one on K stays.
  await page.click('#hkMain .kk[data-multi]');
  await page.keyboard.press('KeyO');
  await page.waitForFunction(() => __backend.saves.length === 3);
  assert.deepEqual(await page.evaluate(() => __backend.saves[2].changes), { ':repair': 'O', ':sm_repair_pvp': 'O', ':ork_repair': 'O', ':tau_repair': 'O' });
  assert.equal(await value(':eld_repair'), 'K');

  // Grid Hotkeys on: "attack" on the first ability grid key is a clash; the toast names it.
  await page.click('#hkGrid');
  await page.waitForFunction(() => __backend.saves.length === 4);
  await key(':attack').click();
  await page.keyboard.press('KeyQ');
  await page.waitForFunction(() => __backend.saves.length === 5);
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('#hotkeys .kk.dup')).map((b) => b.dataset.k).sort()), [':attack', 'grid:AB_key_1']);
  assert.equal(await page.textContent('#toast'), 'Hotkeys saved — they apply at the next game start. Same key twice: Q');
  assert.ok(await page.evaluate(() => document.querySelector('.hk-sec small') === null), 'the groups are folded');

  // Search "p": every group with a binding whose key is P, or whose name or section holds "p".
  await page.click('.hk-all summary');
  await page.fill('#hkSearch', 'p');
  const open = await page.evaluate(() => Array.from(document.querySelectorAll('.hk-grp.open .hk-gh')).map((b) => b.dataset.g));
  assert.deepEqual(open, ['space_marines', 'chaos_marines', 'eldar', 'orks', 't_tau', 'observer'].filter((g) => open.includes(g)));
  assert.ok(open.includes('space_marines') && open.includes('orks') && open.includes('eldar') && !open.includes('z_unecron'));
  await page.fill('#hkSearch', '');
  assert.ok(await page.evaluate(() => document.querySelector('.hk-gh[data-g=z_unecron]') !== null), 'the Necrons have their group');

  // While the game runs the save is refused and kept; after it closes, Save writes it.
  await page.evaluate(() => { __backend.status.game_running = true; });
  await key(':reinforce').click();
  await page.keyboard.press('KeyB');
  await page.waitForFunction(() => __backend.saves.length === 6);
  await page.waitForFunction(() => !document.getElementById('hkSave').classList.contains('hidden'));
  assert.equal(await page.textContent('#hkState'), 'Not saved: close the game, then press Save');
  await page.evaluate(() => { __backend.status.game_running = false; });
  await page.click('#hkSave');
  await page.waitForFunction(() => document.getElementById('hkSave').classList.contains('hidden'));
  assert.match(await page.textContent('#hkState'), /^your changes: \d+$/);
  assert.equal(await value(':reinforce'), 'B');
  assert.deepEqual(errors, []);
  await context.close();
});

test('network pane: the lists, the used chip, a net_rank redraw, the game-server check on first open, number formats', async () => {
  const answers = { net_status: NET_REPORT, game_net_check: () => JSON.parse(JSON.stringify(window.__gn)), set_setting: storingSetSetting };
  const st = newsStatus({ game_running: true });
  st.components = st.components.map((c) => (c.id === 'relay_r2' ? { ...c, enabled: true } : c))
    .concat([{ id: 'relay_fwd', name: 'Forwarding', latest: 'relay_fwd-1.0', installed: '', enabled: false, vanilla_ok: true, category: 'network', conflicts: [], options: [] }]);
  const { page, context, errors } = await openPage(browser, server.url, {
    seed: { status: st, answers }, before: `window.__gn = ${JSON.stringify(gameNetReport())};`,
  });
  await page.click('.tab-ico');
  await page.click('.set-tab[data-set=setNet]');
  const rows = () => page.evaluate(() => Array.from(document.querySelectorAll('#netList .net-r')).map((r) => [r.className, r.textContent]));
  assert.deepEqual(await rows(), [
    ['net-r ok', 'mirror-a.examplemirror-a.example120 msin use'], ['net-r off', 'Cloudflare (storage)files.r2.devno answer'],
    ['net-r off', 'api.tevra.exampleapi.tevra.exampleno answer'], ['net-r ok', 'api2.tevra.exampleapi2.tevra.example88 ms'],
  ]);
  // While the game runs nothing is checked; the note says so.
  assert.equal(await calls(page, 'game_net_check'), 0);
  assert.equal(await page.textContent('#gnNote'), 'The game is running: the check waits until it closes, so it does not disturb the match.');
  assert.ok(await page.evaluate(() => document.getElementById('gnCheck').disabled));
  await page.evaluate(() => __backend.emit('net_rank', { data: { checked: false, list: [{ base: 'https://mirror-b.example', ms: 40 }] }, api: { checked: false, list: [] } }));
  assert.equal((await rows()).length, 1);
  assert.equal(await page.textContent('#netNote'), 'The order of the last start; this one is being checked.');

  await page.evaluate(() => { __backend.status.game_running = false; __backend.emit('game_running', false); });
  await page.waitForFunction(() => !document.getElementById('gnCheck').disabled);
  await page.click('#gnCheck');
  await page.waitForFunction(() => document.querySelectorAll('#gnList .net-r').length > 5);
  const gn = await page.evaluate(() => Array.from(document.querySelectorAll('#gnList .net-r, #gnList .gn-sum')).map((r) => r.className + '|' + r.textContent));
  assert.ok(gn.includes('net-r bad|Relic relay10.0.0.1port closed'), gn.join('\n'));
  assert.ok(gn.includes('net-r warn|Relic relay10.0.0.2250 ms - slow'));
  assert.ok(gn.some((r) => r.startsWith('net-r warn|lobby1.tevra.example:2700010.2.0.1connected in 40 ms · stream cut: 33000 bytes in 2.3 s')), gn.join('\n'));
  assert.ok(gn.some((r) => r.startsWith('net-r ok|lobby2.tevra.example:2700010.2.0.2connected in 55 ms · stream 65536 bytes in 3 s')));
  assert.ok(gn.includes('gn-sum ok|Our automatch would put your game on: Frankfurt.'));
  assert.ok(await page.evaluate(() => !!document.getElementById('gnFwdOn')), 'forwarding off with a publisher problem offers the switch');
  assert.equal(await page.textContent('#mirrorInfo'), '3 mirror(s) configured');
  assert.deepEqual(errors, []);
  await context.close();
});

test('news, events, announcements, links and the two banners', async () => {
  const answers = {
    events_get: () => ({ events: window.__events, source: 'file' }), set_setting: storingSetSetting,
    launcher_check: () => null, relic_probe: () => window.__relic,
    set_component: (a) => { window.__backend.fwd = a; return null; }, start_update: () => null,
  };
  const st = newsStatus({ launcher_update: { version: '1.4.27', text: null, url: 'https://tevra.example/download' } });
  st.components = st.components.concat([{ id: 'relay_fwd', name: 'Forwarding', latest: 'relay_fwd-1.0', installed: '', enabled: false, vanilla_ok: true, category: 'network', conflicts: [], options: [] }]);
  const { page, context, errors } = await openPage(browser, server.url, {
    seed: { status: st, answers }, clock: true,
    before: `window.__events = ${JSON.stringify(events())}; window.__relic = ${JSON.stringify(RELIC_TROUBLE)};`,
  });
  await page.waitForFunction(() => document.querySelectorAll('#evBox .ev-card').length === 4);
  const cards = await page.evaluate(() => Array.from(document.querySelectorAll('.ev-card')).map((c) => [c.querySelector('.ev-t span').textContent, (c.querySelector('.ev-tag') || {}).textContent || '']));
  assert.deepEqual(cards, [['Cup final', 'on now'], ['Team night', 'in 25 min'], ['Ladder reset', 'in 2 h'], ['Mod talk', '']]);
  assert.equal(await page.textContent('.ev-count'), '1 / 4');
  await page.click('.ev-side[data-go="-1"]');
  assert.equal(await page.textContent('.ev-count'), '4 / 4');
  await page.click('.ev-side[data-go="1"]');
  assert.equal(await page.textContent('.ev-count'), '1 / 4');

  // News: the post about launcher 1.4.20 replaces its release notes; the patch set stays; markup is text.
  const news = await page.evaluate(() => Array.from(document.querySelectorAll('.news-item .t')).map((x) => x.textContent));
  assert.deepEqual(news, ['Tevra 3.4 is out', 'Tevra patches 1.4.20', 'Launcher 1.4.20', '<img src=x onerror=alert(1)>']);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#news img').length), 0);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.news-item')[2].querySelector('.news-link')), null, 'the front page is no link');
  const folds = await page.evaluate(() => Array.from(document.querySelectorAll('.news-fold')).map((b) => !b.classList.contains('hidden')));
  assert.deepEqual(folds, [false, true, false, false]);

  // Announcements: until today shows, until yesterday not; the cross dismisses for good.
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('.ann .tx')).map((x) => x.textContent)), ['Winter cup: sign up until Friday']);
  await page.click('.ann .cl');
  await page.waitForFunction(() => document.querySelectorAll('.ann').length === 0);
  // Footer links show while the status line is empty.
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('.foot-link')).map((b) => b.textContent)), ['Discord', 'Ladder']);

  // The launcher banner links to the download page while the self-updater finds nothing and asks again.
  assert.equal(await page.textContent('#launcherText'), 'New launcher 1.4.27 is available — click to download');
  await page.clock.runFor(1000);
  assert.ok(await calls(page, 'launcher_check') >= 2, 'a quick re-check at once');
  await page.evaluate(() => { LU = { version: '1.4.27' }; S.game_running = true; render(); });
  assert.deepEqual(await page.evaluate(() => [document.getElementById('launcherBtn').classList.contains('hidden'), document.getElementById('launcherBtn').disabled]), [false, true]);
  await page.evaluate(() => { S.game_running = false; render(); });

  // The forwarding offer after the publisher probe; "Now" switches the add-on on and syncs.
  await page.clock.runFor(8000);
  await page.waitForFunction(() => !document.getElementById('fwdBanner').classList.contains('hidden'));
  assert.equal(await page.textContent('#fwdText'), "Your connection to Relic's game servers has trouble (2 of 3 Relic game server ports do not answer). Our forwarding servers can carry your games to Relic.");
  await page.click('#fwdBtn');
  await page.waitForFunction(() => window.__backend.fwd);
  assert.deepEqual(await page.evaluate(() => __backend.fwd), { id: 'relay_fwd', on: true });
  await page.waitForFunction(() => __backend.calls.some((c) => c[1] === 'start_update'));
  assert.deepEqual(errors, []);
  await context.close();
});

// Pictures of each pane in English and Russian at the start size.
for (const lang of ['en', 'ru']) {
  test(`pictures of the panes in ${lang}`, async () => {
    const answers = {
      net_status: NET_REPORT, game_net_check: gameNetReport(), relic_probe: RELIC_TROUBLE,
      hotkeys_get: hotkeysView(), events_get: { events: events(), source: 'file' },
    };
    const st = newsStatus({ lang, launcher_update: { version: '1.4.27', text: null, url: 'https://tevra.example/download' } });
    st.components = st.components.concat([{ id: 'relay_fwd', name: 'Forwarding', latest: 'relay_fwd-1.0', installed: '', enabled: false, vanilla_ok: true, category: 'network', conflicts: [], options: [] }]);
    const { page, context, errors } = await openPage(browser, server.url, { seed: { status: st, answers }, clock: true, languages: [lang] });
    await page.evaluate(() => { relicProbe(); });
    await page.waitForFunction(() => !document.getElementById('fwdBanner').classList.contains('hidden'));
    await page.evaluate(() => document.fonts.ready);
    // Both banners up: their buttons stay whole and nothing reaches over the tabs or out of the window.
    const header = await page.evaluate(() => {
      const r = (el) => el.getBoundingClientRect();
      const nav = r(document.querySelector('nav'));
      const buttons = Array.from(document.querySelectorAll('.launcher-banner:not(.hidden) .btn:not(.hidden)')).map(r);
      return { clear: buttons.every((b) => b.right <= nav.left), inside: nav.right <= innerWidth, whole: Array.from(document.querySelectorAll('.launcher-banner:not(.hidden) .btn:not(.hidden)')).every((b) => b.scrollWidth <= b.clientWidth) };
    });
    assert.deepEqual(header, { clear: true, inside: true, whole: true });
    // The pictures show one banner at a time: the launcher's on Home, the forwarding offer in Settings.
    await page.evaluate(() => { const f = FWD; FWD = null; render(); window.__fwd = f; });
    const fits = () => page.evaluate(() => document.documentElement.scrollWidth <= innerWidth && document.documentElement.scrollHeight <= innerHeight);
    // No key is left as a key: every drawn text differs from the key names the page has.
    const keysShown = () => page.evaluate(() => {
      const keys = new Set(Object.keys(T.en));
      return Array.from(document.querySelectorAll('main:not(.hidden) *, header *')).filter((e) => e.children.length === 0 && !e.closest('.hk-row') && keys.has(e.textContent.trim())).map((e) => e.textContent);
    });
    await page.screenshot({ path: path.join(outDir, `news-${lang}-1120x700.png`) });
    assert.deepEqual(await keysShown(), []);
    await page.evaluate(() => { FWD = window.__fwd; S.launcher_update = null; render(); });
    await page.click('.tab-ico');
    await page.screenshot({ path: path.join(outDir, `settings-${lang}-1120x700.png`) });
    assert.deepEqual(await keysShown(), []);
    await page.click('.set-tab[data-set=setNet]');
    await page.waitForFunction(() => document.querySelectorAll('#gnList .net-r').length > 5);
    await page.screenshot({ path: path.join(outDir, `network-${lang}-1120x700.png`) });
    assert.deepEqual(await keysShown(), []);
    await page.click('.set-tab[data-set=hotkeys]');
    await page.waitForSelector('#hkMain .kk');
    await page.click('.hk-all summary');
    await page.click('.hk-gh[data-g=space_marines]');
    await page.screenshot({ path: path.join(outDir, `hotkeys-${lang}-1120x700.png`) });
    assert.deepEqual(await keysShown(), []);
    assert.ok(await fits());
    assert.deepEqual(errors, []);
    await context.close();
  });
}
