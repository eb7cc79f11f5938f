// The add-ons on the Home view and on the Add-ons tab against a scripted back end: grouping and
// ranking, folded groups, switches and options with the sync, vanilla mode, the change marks of a
// configuration check, the details popover and the sync rule.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, server, browser } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { installedStatus, config, COMPONENTS, configComponents } from '../lib/views-fixture.mjs';

pageSuite();

const record = (name) => `(a) => { (window.__seen = window.__seen || []).push([${JSON.stringify(name)}, a]); return null; }`;
const recorded = Object.fromEntries(['set_component', 'set_comp_option', 'set_comp_value', 'start_update'].map((n) => [n, record(n)]));
// openPage takes functions or plain values; these are page-side sources.
const answers = (more = {}) => Object.fromEntries(Object.entries({ ...recorded, ...more }).map(([k, v]) => [k, typeof v === 'string' ? { toString: () => v } : v]));
function seedOf(status, more) {
  const a = answers(more);
  // A value with its own toString goes in as source.
  for (const k of Object.keys(a)) if (typeof a[k] === 'object') { const src = a[k].toString(); a[k] = new Function('return ' + src)(); }
  return { status, answers: a };
}
const seen = (page) => page.evaluate(() => window.__seen || []);
const groups = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#allCompList .addon-group')).map((g) => ({
  title: g.querySelector('.addon-gh span').textContent, n: g.querySelector('.addon-gh .n').textContent, shut: g.classList.contains('shut'),
  ids: Array.from(g.querySelectorAll('.addon')).map((c) => c.dataset.id),
})));

test('the Add-ons tab groups and ranks the add-ons; Home shows the pinned ones', async () => {
  const { page, context, errors } = await openPage(browser, server.url, { seed: seedOf(installedStatus()) });
  assert.deepEqual(await groups(page), [
    { title: 'Network and automatch', n: '2 / 3', shut: false, ids: ['relay', 'relay_r2', 'automatch'] },
    { title: 'Interface', n: '1 / 2', shut: false, ids: ['matchtimer', 'vizuverodi'] },
    { title: 'Gameplay', n: '1 / 1', shut: false, ids: ['reverse'] },
    { title: 'Fixes', n: '2 / 2', shut: false, ids: ['steamkeep', 'crashlog'] },
    { title: 'Experiments', n: '0 / 2', shut: false, ids: ['netprobe', 'mystery'] },
  ]);
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('#components .addon')).map((c) => c.dataset.id)), ['automatch', 'relay', 'vizuverodi']);
  assert.ok(!(await page.evaluate(() => document.getElementById('compBox').classList.contains('hidden'))));
  const card = await page.evaluate(() => {
    const c = document.querySelector('#allCompList .addon[data-id=vizuverodi]');
    return { name: c.querySelector('.addon-name').innerHTML, title: c.querySelector('.addon-name').title, ver: c.querySelector('.addon-ver').textContent, desc: c.querySelector('.addon-desc').textContent };
  });
  assert.deepEqual(card, { name: 'Unit markers <small>vizuverodi</small>', title: 'Unit markers (vizuverodi)', ver: 'Version 0.10.1', desc: 'Marks veterans and heroes on the field' });
  // When changes apply is said once for the tab, on no card.
  assert.deepEqual(await page.evaluate(() => [Array.from(document.querySelectorAll('#allCompList .addon-later')).map((e) => e.textContent),
    Array.from(document.querySelectorAll('#allCompList .addon')).filter((c) => /takes effect/.test(c.textContent)).length]),
  [['Changes to add-ons take effect the next time the game starts.'], 0]);
  // Options: a plain tick, then the "Route" block with a choice list and a tick.
  const opts = await page.evaluate(() => {
    const c = document.querySelector('#allCompList .addon[data-id=relay]');
    return { head: c.querySelector('.addon-opts-h').textContent, sub: Array.from(c.querySelectorAll('.addon-sub')).map((e) => e.textContent),
      controls: Array.from(c.querySelectorAll('.addon-opts input, .addon-opts select')).map((e) => [e.dataset.comp, e.dataset.opt, e.type === 'checkbox' ? e.checked : e.value]) };
  });
  assert.deepEqual(opts, { head: 'Settings', sub: ['Route'], controls: [['relay', 'nearest', true], ['relay', 'node', 'auto'], ['relay', 'log', false]] });
  // A newer version waiting for the next update.
  await page.evaluate(() => { __backend.status.components = __backend.status.components.map((c) => (c.id === 'vizuverodi' ? { ...c, installed: 'vizuverodi-0.9.0' } : c)); return reload(); });
  assert.equal(await page.textContent('#allCompList .addon[data-id=vizuverodi] .addon-ver'), 'Version 0.9.0, version 0.10.1 comes with the next update');
  assert.deepEqual(errors, []);
  await context.close();
});

test('ranking rules: order and category, the fall-back lists, unknown ids and withdrawn add-ons', async () => {
  const { page, context } = await openPage(browser, server.url, { seed: seedOf(installedStatus()) });
  const rows = await page.evaluate(() => [
    { id: 'steamkeep', order: 5, category: 'fixes' }, { id: 'relay_r2' }, { id: 'relay_off' }, { id: 'whatever', category: 'nonsense' },
    { id: 'whatever', category: 'gameplay' }, { id: 'joinsound', category: 'fixes' }, { id: 'apm', order: 2, category: 'nonsense' },
  ].map((c) => [c.id, compCat(c), compRank(c)]));
  assert.deepEqual(rows, [['steamkeep', 'fixes', 5], ['relay_r2', 'network', 10], ['relay_off', 'network', 10], ['whatever', 'experiment', 1000000],
    ['whatever', 'gameplay', 1000000], ['joinsound', 'interface', 60], ['apm', 'interface', 2]]);
  assert.deepEqual(await page.evaluate(() => ['x-off', 'OFF', 'x-OFF', 'offline-1', 'x-1.0', ''].map((latest) => compShown({ latest }))), [false, false, false, true, true, true]);
  assert.deepEqual(await page.evaluate(() => ['vizuverodi-0.10.1', 'relay_fwd-2', 'relay-x', '1.2', 'a1-2'].map(verNum)), ['0.10.1', '2', 'relay-x', '1.2', 'a1-2']);
  await context.close();
});

test('compsNeedSync: the table of what puts the add-ons out of line in each mode', async () => {
  const { page, context } = await openPage(browser, server.url, { seed: seedOf(installedStatus()) });
  const cases = await page.evaluate(() => {
    const base = { id: 'x', enabled: true, installed: 'x-1', latest: 'x-1', conflicts: [] };
    const row = (mode, extra, comp) => {
      S = Object.assign({}, S, { game_mode: mode, old_copies: [], mode_sync: false, components: [Object.assign({}, base, comp)] }, extra);
      return compsNeedSync();
    };
    return [
      row('tevra', {}, {}), row('tevra', {}, { installed: '' }), row('tevra', {}, { enabled: false }), row('tevra', {}, { enabled: false, installed: '' }),
      row('tevra', {}, { latest: 'x-2' }), row('tevra', {}, { latest: '' }), row('tevra', {}, { conflicts: ['Tevra_DLLs/x.dll'] }),
      row('tevra', { old_copies: ['halden'] }, {}), row('vanilla', {}, { installed: '' }), row('vanilla', {}, { conflicts: ['a'] }),
      row('vanilla', { mode_sync: true }, {}), row('vanilla', { old_copies: ['a'] }, {}),
    ];
  });
  assert.deepEqual(cases, [false, true, true, false, true, false, true, true, false, false, true, true]);
  await context.close();
});

test('folded groups are stored and kept across a reload of the page', async () => {
  const { page, context } = await openPage(browser, server.url, { seed: seedOf(installedStatus()) });
  await page.click('nav .tab[data-view=addons]');
  await page.click('.addon-gh[data-cat=network]');
  await page.click('.addon-gh[data-cat=fixes]');
  await page.click('.addon-gh[data-cat=fixes]');
  let g = await groups(page);
  assert.deepEqual([g[0].shut, g[0].ids, g[3].shut, g[3].ids.length], [true, [], false, 2]);
  assert.equal(await page.evaluate(() => localStorage.getItem('compShut')), '["network"]');
  await page.reload();
  await page.waitForFunction(() => typeof S !== 'undefined' && S !== null);
  g = await groups(page);
  assert.deepEqual([g[0].title, g[0].n, g[0].shut, g[0].ids], ['Network and automatch', '2 / 3', true, []]);
  await context.close();
});

test('a switch is stored, then the sync runs with everything locked until it ends', async () => {
  const { page, context, errors } = await openPage(browser, server.url, { seed: seedOf(installedStatus()) });
  await page.click('nav .tab[data-view=addons]');
  await page.click('#allCompList .addon[data-id=matchtimer] .switch input');
  await page.waitForFunction(() => (window.__seen || []).length === 2);
  assert.deepEqual(await seen(page), [['set_component', { id: 'matchtimer', on: true }], ['start_update', { repair: false, componentsOnly: true }]]);
  const locked = () => page.evaluate(() => Array.from(document.querySelectorAll('#allCompList input, #allCompList select, #components input, #components select')).map((e) => e.disabled));
  assert.ok((await locked()).every((d) => d), 'every switch, tick and list is locked while busy');
  assert.equal(await page.evaluate(() => document.querySelector('#allCompList .addon[data-id=matchtimer] input[role=switch]').checked), true, 'the switch keeps the stored choice');
  await page.evaluate(() => {
    __backend.status.components = __backend.status.components.map((c) => (c.id === 'matchtimer' ? { ...c, enabled: true, installed: c.latest } : c));
    __backend.emit('update_done', { ok: true, summary: { updated: 1, downloaded: 10, reused: 0, from_cache: 0 } });
  });
  await page.waitForFunction(() => !document.querySelector('#allCompList .addon[data-id=matchtimer] input[role=switch]').disabled);
  assert.equal(await page.textContent('.addon-gh[data-cat=interface] .n'), '2 / 2');

  // Options are stored and the status reloaded; a refusal is an error toast.
  await page.evaluate(() => { window.__seen = []; });
  // The scripted back end keeps the old state, so the redraw after the reload shows it again.
  await page.click('#allCompList input[data-opt=nearest]');
  await page.selectOption('#allCompList select[data-opt=node]', 'de');
  await page.waitForFunction(() => (window.__seen || []).length === 2);
  assert.deepEqual(await seen(page), [['set_comp_option', { comp: 'relay', opt: 'nearest', on: false }], ['set_comp_value', { comp: 'relay', opt: 'node', value: 'de' }]]);
  await page.evaluate(() => { __backend.answers.set_comp_value = () => ({ __reject: 'files are being updated, wait a few seconds' }); });
  await page.selectOption('#allCompList select[data-opt=node]', 'auto');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'files are being updated, wait a few seconds');
  assert.equal(await page.evaluate(() => document.getElementById('toast').className), 'toast err');
  assert.deepEqual(errors, []);
  await context.close();
});

test('with nothing installed a switch is only stored; while the game runs the lists are locked with a note', async () => {
  const { page, context } = await openPage(browser, server.url, { seed: seedOf(installedStatus({ installed_version: '', installed_channel: '' })) });
  await page.click('nav .tab[data-view=addons]');
  await page.evaluate(() => { __backend.calls.length = 0; });
  await page.click('#allCompList .addon[data-id=netprobe] .switch input');
  await page.waitForFunction(() => __backend.calls.some((c) => c[1] === 'get_status'));
  assert.deepEqual(await seen(page), [['set_component', { id: 'netprobe', on: true }]]);
  await page.evaluate(() => __backend.emit('game_running', true));
  assert.deepEqual(await page.evaluate(() => [document.querySelector('#allCompList > .addon-note').textContent,
    Array.from(document.querySelectorAll('#allCompList input')).every((e) => e.disabled)]),
  ['The game is running: close it to change add-ons. Updates are installed once it closes.', true]);
  await context.close();
});

test('vanilla mode greys the add-ons that need the mod and marks them Tevra only', async () => {
  const { page, context } = await openPage(browser, server.url, { seed: seedOf(installedStatus({ game_mode: 'vanilla' })) });
  const cards = await page.evaluate(() => Array.from(document.querySelectorAll('#allCompList .addon')).filter((c) => c.classList.contains('na')).map((c) => ({
    id: c.dataset.id, off: c.classList.contains('off'), chip: c.querySelector('.chip.na').textContent, tip: c.querySelector('.chip.na').title,
    sw: c.querySelector('input[role=switch]').disabled, on: c.querySelector('input[role=switch]').checked, ver: c.querySelector('.addon-ver').textContent,
  })));
  const note = 'Works only in Tevra: not loaded in vanilla Retribution.';
  assert.deepEqual(cards, [
    // Switched on for the mod, yet drawn off: they do not run in vanilla.
    { id: 'automatch', off: true, chip: 'Tevra only', tip: note, sw: true, on: false, ver: note },
    { id: 'reverse', off: true, chip: 'Tevra only', tip: note, sw: true, on: false, ver: note },
  ]);
  const g = await groups(page);
  assert.deepEqual(g.map((x) => x.n), ['1 / 3', '1 / 2', '0 / 1', '2 / 2', '0 / 2']);
  assert.equal(await page.textContent('#allCompList .addon[data-id=relay] .addon-ver'), 'in vanilla: version 1.1.0');
  assert.equal(await page.textContent('#allCompList .addon[data-id=crashlog] .addon-ver'), 'Version 1.4');
  const look = await page.evaluate(() => {
    const c = document.querySelector('#allCompList .addon[data-id=reverse]');
    return [getComputedStyle(c.querySelector('.addon-name')).opacity, getComputedStyle(c.querySelector('.switch')).opacity, getComputedStyle(c.querySelector('.switch input')).cursor];
  });
  assert.deepEqual(look, ['0.6', '0.4', 'not-allowed']);
  await context.close();
});

test('a configuration check marks new, updated and changed add-ons and names the removed ones', async () => {
  const { page, context, errors } = await openPage(browser, server.url, { seed: seedOf(installedStatus()) });
  await page.click('nav .tab[data-view=addons]');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  const next = COMPONENTS.filter((c) => c.id !== 'matchtimer').map((c) => (c.id === 'relay' ? { ...c, latest: 'relay-1.3.0' } : c));
  next.push({ id: 'joinsound', name: { en: 'Join <sound>' }, description: { en: 'Rings when someone joins' }, latest: 'joinsound-1.0', installed: '', enabled: false, vanilla_ok: true, category: 'interface', home: false, conflicts: [], options: [] });
  const cfgComps = configComponents(next).map((c) => (c.id === 'crashlog' ? { ...c, settings: [{ id: 'level', choices: [{ value: 'short' }, { value: 'full' }] }] } : c));
  await page.evaluate(([comps, cfg]) => {
    __backend.answers.refresh = () => {
      Object.assign(__backend.status, { components: comps, config: cfg });
      return JSON.parse(JSON.stringify(__backend.status));
    };
  }, [next, config({ components: cfgComps })]);
  await page.click('#addonCheck');
  const msg = 'Add-ons changed: 4 - marked below · removed: Match timer';
  await page.waitForFunction((m) => document.getElementById('addonCheckNote').textContent === m, msg);
  assert.equal(await page.textContent('#toast'), msg);
  const chips = await page.evaluate(() => Object.fromEntries(Array.from(document.querySelectorAll('#allCompList .addon')).filter((c) => c.querySelector('.addon-chips'))
    .map((c) => [c.dataset.id, c.querySelector('.addon-chips').innerHTML])));
  assert.deepEqual(chips, {
    relay: '<span class="chip up">updated</span>', joinsound: '<span class="chip hot">new</span>', crashlog: '<span class="chip up">new settings</span>',
  });
  assert.equal(await page.textContent('#allCompList .addon[data-id=joinsound] .addon-name'), 'Join <sound>');
  assert.ok(!(await page.evaluate(() => document.getElementById('addonCheck').disabled)));
  // Marks stay; a check that finds nothing says so with the time.
  await page.click('#addonCheck');
  await page.waitForFunction(() => document.getElementById('addonCheckNote').textContent.startsWith('Everything is up to date ('));
  assert.match(await page.textContent('#addonCheckNote'), /^Everything is up to date \(\d\d:\d\d\)$/);
  assert.equal(await page.textContent('#allCompList .addon[data-id=relay] .addon-chips'), 'updated');
  // The sync installs the new relay: its mark goes; the new add-on that stays off keeps its mark,
  // and a failed job takes no mark away.
  await page.evaluate(() => {
    __backend.status.components = __backend.status.components.map((c) => (c.id === 'relay' ? { ...c, installed: 'relay-1.3.0' } : c));
    __backend.emit('update_done', { ok: false, error: 'disk full' });
  });
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'disk full');
  assert.equal(await page.textContent('#allCompList .addon[data-id=relay] .addon-chips'), 'updated');
  await page.evaluate(() => __backend.emit('update_done', { ok: true, summary: { updated: 2, downloaded: 3000000, reused: 0, from_cache: 0 } }));
  await page.waitForFunction(() => !document.querySelector('#allCompList .addon[data-id=relay] .addon-chips'));
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('#allCompList .addon-chips')).map((c) => [c.closest('.addon').dataset.id, c.textContent])),
    [['joinsound', 'new']]);
  // A refused check empties the note and shows the error.
  await page.evaluate(() => { __backend.answers.refresh = () => ({ __reject: 'no connection to the update server yet' }); });
  await page.click('#addonCheck');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'no connection to the update server yet');
  assert.equal(await page.textContent('#addonCheckNote'), '');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the "?" details open left of the panel, level with the row, and close again', async () => {
  const status = installedStatus();
  status.components = status.components.map((c) => (c.id === 'relay' ? { ...c, conflicts: ['Tevra_DLLs/relay.dll'] } : c));
  const { page, context } = await openPage(browser, server.url, { seed: seedOf(status, { start_update: '() => ({ __reject: "the game is running" })' }) });
  await page.click('#components .addon[data-id=relay] .qm');
  const st = await page.evaluate(() => {
    const pop = document.getElementById('pop');
    const box = document.getElementById('compBox').getBoundingClientRect();
    const q = document.querySelector('#components .addon[data-id=relay] .qm');
    const r = pop.getBoundingClientRect();
    return { shown: !pop.classList.contains('hidden'), id: pop.dataset.id, text: pop.innerText.split('\n').filter((x) => x), right: r.right, left: box.left, top: r.top, qTop: q.getBoundingClientRect().top, on: q.classList.contains('on'), label: q.getAttribute('aria-label') };
  });
  assert.equal(st.shown, true);
  assert.equal(st.id, 'relay');
  assert.deepEqual(st.text, ['Relay', 'Carries your games through our relay servers', 'Version 1.2.0 · takes effect the next time the game starts',
    'An old hand-installed copy is in the game folder (halden) — it will be put aside and the launcher version installed']);
  assert.equal(Math.round(st.right), Math.round(st.left - 8));
  assert.equal(Math.round(st.top), Math.round(st.qTop - 12));
  assert.deepEqual([st.on, st.label], [true, 'About Relay']);
  assert.equal(await page.textContent('#components .addon[data-id=relay] .addon-warn'), '!');
  await page.click('#components .addon[data-id=relay] .qm');
  assert.ok(await page.evaluate(() => document.getElementById('pop').classList.contains('hidden')), 'the same "?" closes it');
  await page.click('#components .addon[data-id=automatch] .qm');
  await page.click('#allComps');
  assert.ok(await page.evaluate(() => document.getElementById('pop').classList.contains('hidden') && !document.getElementById('addons').classList.contains('hidden')));
  await context.close();
});
