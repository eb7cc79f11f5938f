// The Home view against a scripted back end: first start, the update flow's events, Play with its
// add-on sync, the version picker and the update offer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, server, browser } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { installedStatus, config } from '../lib/views-fixture.mjs';

pageSuite();

// Answers that record their arguments in window.__seen, in call order.
const recorded = {
  switch_to: (a) => { (window.__seen = window.__seen || []).push(['switch_to', a]); return null; },
  start_update: (a) => { (window.__seen = window.__seen || []).push(['start_update', a]); return null; },
  cancel_update: (a) => { (window.__seen = window.__seen || []).push(['cancel_update', a]); return null; },
  set_game_mode: (a) => {
    (window.__seen = window.__seen || []).push(['set_game_mode', a]);
    window.__backend.status.game_mode = a.mode;
    return JSON.parse(JSON.stringify(window.__backend.status));
  },
  play: (a) => { (window.__seen = window.__seen || []).push(['play', a]); return { off: [], loader: false, vanilla_loader_missing: false }; },
};
const seen = (page) => page.evaluate(() => window.__seen || []);
const footer = (page) => page.evaluate(() => ({
  status: document.getElementById('statusText').textContent,
  err: document.getElementById('statusText').classList.contains('err'),
  meta: document.getElementById('statusMeta').textContent,
  bar: !document.getElementById('bar').classList.contains('hidden'),
  fill: document.getElementById('barFill').style.width,
  play: document.getElementById('play').textContent,
  playOff: document.getElementById('play').disabled,
  cancel: !document.getElementById('cancel').classList.contains('hidden'),
}));
const toastOf = (page) => page.evaluate(() => [document.getElementById('toast').textContent, document.getElementById('toast').className]);

test('first start: without a configuration Play reads Install and waits; with one it installs the main channel', async () => {
  const { page, context, errors } = await openPage(browser, server.url, { seed: { answers: recorded } });
  let f = await footer(page);
  assert.deepEqual([f.play, f.playOff, f.status, f.err], ['Install Tevra', true, 'Connecting to the update server…', false]);
  assert.ok(await page.evaluate(() => document.getElementById('play').classList.contains('install')));

  await page.evaluate((cfg) => { Object.assign(__backend.status, { config_loaded: true, config: cfg, costs: {} }); return reload(); }, config());
  f = await footer(page);
  assert.deepEqual([f.play, f.playOff, f.status], ['Install Tevra', false, '']);
  // Before any install the picker shows the main channel as not installed.
  assert.equal(await page.textContent('#verBtn'), 'Tevra 3.4not installed');
  await page.click('#play');
  // The first install says so, not "Updating", and tells its size and the time left.
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Installing…');
  assert.deepEqual(await seen(page), [['switch_to', { id: 'main' }]]);
  f = await footer(page);
  assert.deepEqual([f.status, f.playOff, f.cancel], ['Installing…', true, true]);
  const step = (downloaded, done) => page.evaluate(([d, b]) => {
    __backend.emit('progress', { phase: 'downloading', file: 'Tevra/data.sga', bytes_done: b, bytes_total: 400000000, downloaded: d, reused: 0, from_cache: 0, mirror: 'm' });
    return [document.getElementById('statusText').textContent, document.getElementById('statusMeta').textContent, document.getElementById('play').textContent];
  }, [downloaded, done]);
  assert.deepEqual(await step(0, 0), ['Installing data.sga 0%', '0.00 MB of 400.0 MB', 'Installing…']);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 1100)));
  const [line, meta] = await step(100000000, 100000000);
  assert.match(line, /^Installing data\.sga 25% · [\d.]+ MB\/s$/);
  assert.match(meta, /^100.0 MB of 400.0 MB · about \d+ (s|min) left$/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('an update seen from the page: net, progress and update_done move the line, the bar and the toast', async () => {
  const { page, context, errors } = await openPage(browser, server.url, { seed: { status: installedStatus(), answers: recorded } });
  assert.equal((await footer(page)).status, '', 'installed and no launch hint: the footer shows its links');
  const emit = (name, payload) => page.evaluate(([n, p]) => __backend.emit(n, p), [name, payload]);
  await emit('net', 'start');
  let f = await footer(page);
  assert.deepEqual([f.status, f.meta, f.bar, f.play, f.cancel], ['Checking…', '', false, 'Updating…', true]);
  await emit('net', 'try\tmirror-a.example\t1\t2');
  assert.equal((await footer(page)).status, 'Mirror 1/2: mirror-a.example…');
  await emit('progress', { phase: 'checking', file: '', files_done: 1, files_total: 4, bytes_done: 40, bytes_total: 100, downloaded: 0, reused: 0, from_cache: 0, mirror: 'mirror-a.example' });
  f = await footer(page);
  assert.deepEqual([f.status, f.bar, f.fill], ['Checking files… 40%', true, '40%']);
  // Once progress came, mirror lines no longer change the status; a failing mirror always does.
  await emit('net', 'try\tmirror-b.example\t2\t2');
  assert.equal((await footer(page)).status, 'Checking files… 40%');
  await emit('progress', { phase: 'downloading', file: 'GameAssets/Data/<b>units.sga', files_done: 2, files_total: 4, bytes_done: 1, bytes_total: 3, downloaded: 2500000, reused: 12000000, from_cache: 0, mirror: 'mirror-a.example' });
  f = await footer(page);
  assert.deepEqual([f.status, f.fill, f.meta], ['Updating <b>units.sga 33%', '33%',
    'Downloaded 2.50 MB · reused from disk 12.0 MB · from local cache 0.00 MB · mirror mirror-a.example']);
  assert.equal(await page.evaluate(() => document.querySelector('#statusText b').textContent), '33%', 'only the percent is bold; the file name is text');
  await emit('net', 'fail\tmirror-a.example\ttimeout');
  assert.equal((await footer(page)).status, 'mirror-a.example is not responding, trying the next one…');

  await emit('update_done', { ok: true, summary: { updated: 3, removed: 0, downloaded: 1500000, reused: 2000000, from_cache: 0, from_lan: 0 } });
  await page.waitForFunction(() => document.getElementById('statusText').textContent === 'Done ✓');
  f = await footer(page);
  assert.deepEqual([f.meta, f.bar, f.play, f.playOff, f.cancel], ['Downloaded 1.50 MB · reused from disk 2.00 MB · from cache 0.00 MB', false, 'Play', false, false]);
  assert.deepEqual(await toastOf(page), ['Done: 3 file(s) updated, downloaded 1.50 MB', 'toast']);
  // A repair that put files back from this computer downloaded nothing and says so.
  await emit('update_done', { ok: true, summary: { updated: 2, removed: 0, downloaded: 0, reused: 5000000, from_cache: 0, from_lan: 0 } });
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Done: 2'));
  assert.deepEqual([(await toastOf(page))[0], (await footer(page)).meta], ['Done: 2 file(s) put back from this computer, nothing downloaded',
    'Nothing downloaded · reused from disk 5.00 MB · from cache 0.00 MB']);
  // Nothing to do: the quiet toast.
  await emit('update_done', { ok: true, summary: { updated: 0, downloaded: 0, reused: 0, from_cache: 0 } });
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Everything is up to date');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the speed line follows the downloaded bytes, blended, and never in the checking phase', async () => {
  const { page, context } = await openPage(browser, server.url, { seed: { status: installedStatus() }, clock: true });
  const step = (downloaded, phase = 'downloading') => page.evaluate(([d, ph]) => {
    __backend.emit('progress', { phase: ph, file: 'a.bin', bytes_done: 1, bytes_total: 2, downloaded: d, reused: 0, from_cache: 0, mirror: 'm' });
    return document.getElementById('statusText').textContent;
  }, [downloaded, phase]);
  // Time stands still between the steps, so the samples are exactly as far apart as said. The
  // pause is taken from the page's own time, however long the page took to load.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await page.evaluate(() => __backend.emit('net', 'start'));
  assert.equal(await step(0), 'Updating a.bin 50%');
  await page.clock.runFor(1000);
  assert.equal(await step(2000000), 'Updating a.bin 50% · 2.0 MB/s');
  await page.clock.runFor(100);
  assert.equal(await step(2100000), 'Updating a.bin 50% · 2.0 MB/s', 'a sample under 0.25 s is not blended');
  await page.clock.runFor(900);
  // Against the sample of 1.0 s ago: 1.4 MB/s, blended as 2.0 * .65 + 1.4 * .35.
  assert.equal(await step(3400000), 'Updating a.bin 50% · 1.8 MB/s');
  assert.equal(await step(0, 'checking'), 'Checking files… 50%');
  await context.close();
});

test('cancel shows Cancelled without the error style; a failure shows last_error and leaves Play usable', async () => {
  const { page, context, errors } = await openPage(browser, server.url, { seed: { status: installedStatus(), answers: recorded } });
  await page.evaluate(() => __backend.emit('net', 'start'));
  await page.click('#cancel');
  await page.waitForFunction(() => (window.__seen || []).length === 1);
  assert.deepEqual((await seen(page)).map((c) => c[0]), ['cancel_update']);
  await page.evaluate(() => __backend.emit('update_done', { ok: false, error: 'cancelled', cancelled: true }));
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Cancelled');
  assert.deepEqual(await toastOf(page), ['Cancelled', 'toast']);

  await page.evaluate(() => { __backend.status.last_error = 'mirror answered 404 for 3.4.0.manifest'; __backend.emit('update_done', { ok: false, error: 'mirror answered 404 for 3.4.0.manifest' }); });
  await page.waitForFunction(() => document.getElementById('toast').className === 'toast err');
  const f = await footer(page);
  assert.deepEqual([f.status, f.err, f.play, f.playOff], ['mirror answered 404 for 3.4.0.manifest', true, 'Play', false]);
  assert.equal(await page.textContent('#toast'), 'mirror answered 404 for 3.4.0.manifest');
  // The update offer waits until a job succeeds.
  await page.evaluate(() => { __backend.status.installed_version = '3.2'; __backend.status.installed_channel = 'main'; return reload(); });
  assert.ok(await page.evaluate(() => document.getElementById('updBox').classList.contains('hidden')));
  await page.evaluate(() => { __backend.status.last_error = ''; return reload(); });
  assert.equal(await page.textContent('#updText'), 'Switch to Tevra 3.4 — download the changes');
  // Without a configuration the error reads as offline, not in the error style.
  await page.evaluate(() => { Object.assign(__backend.status, { last_error: 'offline: no mirror answered', config_loaded: false }); return reload(); });
  const g = await footer(page);
  assert.deepEqual([g.status, g.err], ['No connection to the update server — you can still play the installed version.', false]);
  // With nothing installed there is nothing to play: the text says so.
  await page.evaluate(() => { Object.assign(__backend.status, { installed_version: '', installed_channel: '' }); return reload(); });
  const n = await footer(page);
  assert.deepEqual([n.status, n.err], ['No connection to the update server — Tevra can be installed once the connection is back.', false]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Play with add-ons out of line syncs them first, then plays once; a cancelled sync plays nothing', async () => {
  const { page, context, errors } = await openPage(browser, server.url, { seed: { status: installedStatus(), answers: recorded } });
  await page.waitForFunction(() => __backend.calls.some((c) => c[1] === 'refresh'));
  // Switched on after the start's refresh, not installed yet: Play's own reload sees it.
  await page.evaluate(() => { __backend.status.components = __backend.status.components.map((c) => (c.id === 'matchtimer' ? { ...c, enabled: true } : c)); });
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Updating the add-ons first'));
  assert.deepEqual(await seen(page), [['start_update', { repair: false, componentsOnly: true }]]);
  assert.deepEqual((await footer(page)).play, 'Updating…');
  // The sync put the add-on in place: the next status is in line and the game starts by itself.
  await page.evaluate(() => {
    __backend.status.components = __backend.status.components.map((c) => (c.id === 'matchtimer' ? { ...c, installed: c.latest } : c));
    __backend.emit('update_done', { ok: true, summary: { updated: 1, downloaded: 1000, reused: 0, from_cache: 0 } });
  });
  await page.waitForFunction(() => (window.__seen || []).some((c) => c[0] === 'play'));
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Starting the game…');
  assert.deepEqual((await seen(page)).map((c) => c[0]), ['start_update', 'play']);

  // Out of line again; this time the sync is cancelled and the game does not start.
  await page.evaluate(() => { __backend.status.components = __backend.status.components.map((c) => (c.id === 'netprobe' ? { ...c, enabled: true } : c)); window.__seen = []; });
  await page.click('#play');
  await page.waitForFunction(() => (window.__seen || []).length === 1);
  await page.evaluate(() => __backend.emit('update_done', { ok: false, error: 'cancelled', cancelled: true }));
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Cancelled');
  assert.deepEqual((await seen(page)).map((c) => c[0]), ['start_update']);
  assert.equal(await page.evaluate(() => playAfterSync), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the start guard\'s answer becomes the toast; a refused start is an error toast', async () => {
  const answers = { ...recorded, play: () => ({ off: ['halden', '<i>old</i>'], loader: true, vanilla_loader_missing: false }) };
  const { page, context } = await openPage(browser, server.url, { seed: { status: installedStatus(), answers } });
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Starting'));
  assert.deepEqual(await toastOf(page), ['Starting the game… Turned off before the start (add-ons that are off in the launcher, hand-installed copies): halden, <i>old</i>. A stand-alone halden loader (winmm.dll) is still in the game folder: Settings → Clean up.', 'toast err']);
  await page.evaluate(() => { __backend.answers.play = () => ({ __reject: 'the game is already running' }); });
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'the game is already running');
  assert.equal((await toastOf(page))[1], 'toast err');
  await context.close();
});

test('the version picker: headings, hints, tags and the three kinds of click', async () => {
  const { page, context, errors } = await openPage(browser, server.url, { seed: { status: installedStatus(), answers: recorded } });
  await page.click('#verBtn');
  const list = () => page.evaluate(() => Array.from(document.querySelectorAll('#verList > *')).map((e) => (e.classList.contains('lh')
    ? '# ' + e.textContent
    : [e.querySelector('.nm b').textContent, Array.from(e.querySelectorAll('.tag')).map((x) => x.className + ':' + x.textContent).join(),
      e.querySelector('.cost').textContent, e.querySelector('.cost').classList.contains('ok'), e.classList.contains('act'), e.disabled].join(' | '))));
  assert.deepEqual(await list(), [
    '# Versions',
    'Tevra 3.4 | tag main:main | ✓ | true | true | true',
    'Tevra 3.5 test | tag beta:beta | up to 1.50 MB | false | false | false',
    'Balance lab |  | needs a download | false | false | false',
    '# Archive',
    'Tevra 3.2 |  | instant | true | false | false',
    '# Without the mod',
    'Vanilla Retribution |  |  | true | false | false',
  ]);
  assert.equal(await page.getAttribute('.vi.act .cost', 'title'), 'installed');
  assert.equal(await page.textContent('.vi[data-id=beta] small'), 'What comes next, for testers');
  assert.equal(await page.textContent('.vi[data-id=main] small'), 'the version most players use');
  await page.click('.vi[data-id=beta]');
  await page.waitForFunction(() => (window.__seen || []).length === 1);
  assert.ok(await page.evaluate(() => document.getElementById('verList').classList.contains('hidden')), 'a click closes the list');
  assert.deepEqual(await seen(page), [['switch_to', { id: 'beta' }]]);
  assert.ok(await page.evaluate(() => Array.from(document.querySelectorAll('.vi')).every((b) => b.disabled)), 'busy: every entry is locked');

  await page.evaluate(() => { window.__seen = []; __backend.status.busy = false; return reload(); });
  await page.click('#verBtn');
  await page.click('.vi[data-game=vanilla]');
  await page.waitForFunction(() => document.getElementById('verBtn').textContent === 'Vanilla Retribution');
  assert.deepEqual(await seen(page), [['set_game_mode', { mode: 'vanilla' }]]);
  assert.equal(await page.getAttribute('#verBtn', 'title'), 'Vanilla Retribution is chosen: Play starts the game without the mod');
  assert.equal(await page.textContent('#verWarn'), 'You play vanilla Retribution: Tevra lobbies and the add-ons for Tevra only are not there.');
  assert.equal((await footer(page)).status, '', 'no launch hint in vanilla mode: the footer shows its links');
  await page.click('#verBtn');
  const inVanilla = await list();
  assert.equal(inVanilla[1], 'Tevra 3.4 | tag main:main | installed | false | false | false');
  assert.equal(inVanilla[7], 'Vanilla Retribution |  | ✓ | true | true | true');
  // Back to the installed channel: no download, only the game mode.
  await page.click('.vi[data-id=main]');
  await page.waitForFunction(() => (window.__seen || []).length === 2);
  assert.deepEqual(await seen(page), [['set_game_mode', { mode: 'vanilla' }], ['set_game_mode', { mode: 'tevra' }]]);
  assert.equal(await page.textContent('#verBtn'), 'Tevra 3.4✓ installed');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the picker button, the version warning and the offer for versions no channel lists', async () => {
  const { page, context } = await openPage(browser, server.url, { seed: { status: installedStatus({ installed_version: '3.1.9', installed_channel: 'gone', channel: 'beta' }) } });
  assert.equal(await page.textContent('#verBtn'), 'Tevra 3.1.9✓ installed');
  assert.equal(await page.textContent('#updText'), 'Switch to Tevra 3.5 test — download the changesup to 1.50 MB');
  await page.evaluate(() => { Object.assign(__backend.status, { installed_version: '3.5.0', installed_channel: 'beta', config: Object.assign({}, __backend.status.config, { update_text: { en: 'Get {name} ({version}) now, {name}' } }) }); return reload(); });
  assert.equal(await page.textContent('#verWarn'), 'You play Tevra 3.5 test — the lobbies play Tevra 3.4');
  assert.ok(await page.evaluate(() => document.getElementById('updBox').classList.contains('hidden')), 'the installed channel is current');
  await page.evaluate(() => { __backend.status.config.channels = __backend.status.config.channels.map((c) => (c.id === 'beta' ? { ...c, version: '3.5.1' } : c)); return reload(); });
  assert.equal(await page.textContent('#updText'), 'Get Tevra 3.5 test (3.5.1) now, {name}');
  await page.evaluate(() => { __backend.status.config.channels = []; __backend.status.vanilla_offered = false; return reload(); });
  assert.ok(await page.evaluate(() => document.getElementById('verBtn').disabled));
  // A manifest id that no channel lists shows its version number, never the raw id.
  await page.evaluate(() => { __backend.status.installed_version = 'tevra-3.1.0'; return reload(); });
  assert.equal(await page.textContent('#verBtn'), 'Tevra 3.1.0✓ installed');
  assert.deepEqual(await page.evaluate(() => [readyName(null, 'tevra-3.1.0'), readyName(null, '3.2'), readyName(null, 'nightly'),
    readyName({ id: 'ru', name: { en: 'Тевра 3.1' } }, 'x'), readyName({ id: 'b', name: { en: 'Tevra 3.5 test' } }, 'x')]),
  ['3.1.0', '3.2', 'nightly', '3.1', '3.5 test']);
  assert.equal(await page.evaluate(() => T.en.ready.replace('{v}', readyName({ id: 'ru', name: { en: 'Тевра 3.1' } }, 'x'))), 'Tevra 3.1 is ready');
  await context.close();
});

test('without the game: the setup guide with its buttons; Play is disabled', async () => {
  const answers = { pick_game_dir: () => ({ __reject: 'the folder does not hold the game' }) };
  const { page, context } = await openPage(browser, server.url, { seed: { status: installedStatus({ game_found: false, steam_found: false }), answers } });
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('#setup h3, #setup p, #setup button')).map((e) => e.textContent)), [
    'Dawn of War II: Retribution not found', 'Tevra Mod is installed on top of the Steam version of the game.',
    'Install Steam', 'Get the game on Steam', 'Choose folder…', 'Look again']);
  const f = await footer(page);
  assert.deepEqual([f.play, f.playOff], ['Play', true]);
  await page.click('#setup button:has-text("Choose folder")');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'the folder does not hold the game');
  await page.evaluate(() => { __backend.status.game_found = true; });
  await page.click('#setup button:has-text("Look again")');
  await page.waitForFunction(() => document.getElementById('setup').classList.contains('hidden'));
  await context.close();
});

test('going vanilla with the folder out of line starts the sync and says so; refusals are error toasts', async () => {
  const answers = {
    ...recorded,
    set_game_mode: (a) => {
      (window.__seen = window.__seen || []).push(['set_game_mode', a]);
      Object.assign(window.__backend.status, { game_mode: a.mode, mode_sync: true });
      return JSON.parse(JSON.stringify(window.__backend.status));
    },
  };
  const { page, context, errors } = await openPage(browser, server.url, { seed: { status: installedStatus(), answers } });
  await page.waitForFunction(() => __backend.calls.some((c) => c[1] === 'refresh'));
  await page.click('#verBtn');
  await page.click('.vi[data-game=vanilla]');
  await page.waitForFunction(() => document.getElementById('statusText').textContent === 'Getting vanilla Retribution ready…');
  assert.deepEqual(await seen(page), [['set_game_mode', { mode: 'vanilla' }], ['start_update', { repair: false, componentsOnly: true }]]);
  assert.equal((await footer(page)).play, 'Updating…');
  // The next job is refused by the back end: the state stays as it was.
  await page.evaluate(() => {
    Object.assign(__backend.status, { busy: false, mode_sync: false, game_mode: 'tevra' });
    __backend.answers.switch_to = () => ({ __reject: 'the game is running: close it to change add-ons or update' });
    __backend.answers.start_update = () => ({ __reject: 'already running' });
    return reload();
  });
  await page.click('#verBtn');
  await page.click('.vi[data-id=beta]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'the game is running: close it to change add-ons or update');
  assert.deepEqual([(await footer(page)).play, (await toastOf(page))[1]], ['Play', 'toast err']);
  assert.equal(await page.evaluate(() => startUpdate(true)), false);
  assert.deepEqual(await toastOf(page), ['already running', 'toast err']);
  assert.deepEqual(errors, []);
  await context.close();
});
