// The page's frame against a scripted back end: structure, start-up order, texts and languages,
// the shared functions, the floating parts and the toast.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { uiDir, assetList } from '../lib/serve.mjs';
import { pageSuite, server, browser } from '../lib/page-suite.mjs';
import { openPage, backendScript } from '../lib/browser.mjs';

pageSuite();

const IDS = `hdrVer launcherBanner launcherText launcherBtn fwdBanner fwdText fwdBtn fwdLater ntOpen home evBox news
announcements setup newsBox chTabs sendLogsHome chatPane chMsgs chLoginRow chIn2 chSendRow chText chSend devPane
fbName fbId fbMsgs fbPics fbText fbAttach fbSend fbFile meBox chIn onBox onTotal onGroups onLadder compBox allComps
components updBox updText updateBtn verWarn rooms lrN lrCreate lrList lrSignIn lrRoom roomsN rjStatus rjText rjCancel
roomsList addons addonCheckNote addonCheck allCompList settings setMain gameDir browse openDir lang cache usage
muteMention closeQuits repair junk diagName sendLogs uninstall about setNet gnWhen gnCheck gnNote gnList netCheck
netNote netList mirror saveMirror mirrorInfo lanShare hotkeys hkState hkReset hkSave hkGrid hkGridBox hkMain
hkSearch hkAllList statusText bar barFill statusMeta footLinks cancel verList verBtn play pop toast`.split(/\s+/);

test('the document holds every element id in order, and the first redraw fills every text', async () => {
  const { page, context, errors } = await openPage(browser, server.url);
  const ids = await page.evaluate(() => Array.from(document.querySelectorAll('[id]')).map((e) => e.id));
  assert.deepEqual(ids, IDS);
  const state = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    empty: Array.from(document.querySelectorAll('[data-t]')).filter((e) => !e.textContent.trim() || e.textContent === e.dataset.t).map((e) => e.dataset.t),
    noPlaceholder: Array.from(document.querySelectorAll('[data-tp]')).filter((e) => !e.placeholder).map((e) => e.id),
    gear: [document.querySelector('.tab-ico').title, document.querySelector('.tab-ico').getAttribute('aria-label')],
    ver: document.getElementById('hdrVer').textContent,
    home: !document.getElementById('home').classList.contains('hidden'),
    others: ['rooms', 'addons', 'settings'].map((v) => document.getElementById(v).classList.contains('hidden')),
    firstLang: document.getElementById('lang').options[0].textContent,
    sheets: Array.from(document.querySelectorAll('head link[rel=stylesheet]')).map((l) => l.getAttribute('href')),
    scripts: Array.from(document.scripts).map((x) => [x.getAttribute('src'), x.defer, x.parentNode.tagName]),
    views: Array.from(document.querySelectorAll('.app > main.view')).map((v) => v.id),
    after: [document.querySelector('.app').nextElementSibling.id, document.getElementById('pop').className, document.getElementById('pop').getAttribute('role'), document.getElementById('toast').className],
  }));
  assert.deepEqual(state, {
    lang: 'en', empty: [], noPlaceholder: [], gear: ['Settings', 'Settings'], ver: 'v1.4.26', home: true,
    others: [true, true, true], firstLang: 'Default (English)',
    sheets: ['fonts.css', 'style.css', 'nettest.css'],
    scripts: [['bridge.js', false, 'HEAD'], ['nettest.js', true, 'HEAD'], ['nodeq.js', true, 'HEAD'], ['app.js', false, 'BODY'], ['lroom.js', false, 'BODY']],
    views: ['home', 'rooms', 'addons', 'settings'],
    after: ['pop', 'pop hidden', 'dialog', 'toast hidden'],
  });
  assert.deepEqual(errors, []);
  await context.close();
});

test('start-up calls the back end in the documented order, then redraws, takes the room link and refreshes', async () => {
  const { page, context } = await openPage(browser, server.url);
  await page.waitForFunction(() => __backend.calls.some((c) => c[1] === 'refresh') && __backend.calls.some((c) => c[1] === 'c_stream'));
  const log = await page.evaluate(() => __backend.log());
  const firstPass = [
    'invoke events_get',
    'listen net', 'listen launcher_progress', 'listen news', 'listen game_running', 'listen progress',
    'listen update_done', 'listen room_join', 'listen room_link',
    'invoke net_status', 'listen net_rank', 'invoke get_status', 'invoke launcher_check',
    'listen live_watch', 'invoke fb_info', 'invoke c_status',
  ];
  assert.deepEqual(log.slice(0, firstPass.length), firstPass);
  const rest = log.slice(firstPass.length);
  // After the status answer: the tray labels (first redraw), then the pending room link, then the
  // configuration refresh; the chat's listeners follow its own status answer.
  const at = (s) => rest.indexOf(s);
  assert.ok(at('invoke set_tray_labels') >= 0 && at('invoke set_tray_labels') < at('invoke room_link_take'), rest.join(', '));
  assert.ok(at('invoke room_link_take') < at('invoke refresh'), rest.join(', '));
  assert.ok(at('listen c_ev') >= 0 && at('listen c_ev') < at('listen c_stream'), rest.join(', '));
  // The publisher probe waits 8 s and runs once.
  assert.equal(log.filter((l) => l === 'invoke relic_probe').length, 0);
  await context.close();
});

test('without local storage the page still starts with its defaults', async () => {
  const { page, context, errors } = await openPage(browser, server.url, {
    before: "Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } });",
  });
  const state = await page.evaluate(() => ({
    shut: COMP_SHUT.size, diag: document.getElementById('diagName').value,
    play: document.getElementById('play').textContent, stored: PageLocalStorage.get('chRoom'),
  }));
  assert.deepEqual(state, { shut: 0, diag: '', play: 'Install Tevra', stored: null });
  assert.deepEqual(errors, []);
  await context.close();
});

test('stored folds and the log nickname are read at load', async () => {
  const { page, context } = await openPage(browser, server.url, {
    before: "try { localStorage.setItem('compShut', '[\"fixes\",\"network\"]'); localStorage.setItem('diagName', 'Kell'); } catch (e) {}",
  });
  const state = await page.evaluate(() => ({ shut: Array.from(COMP_SHUT).sort(), diag: document.getElementById('diagName').value }));
  assert.deepEqual(state, { shut: ['fixes', 'network'], diag: 'Kell' });
  await context.close();
});

test('a second toast within 4500 ms replaces the first and stays a full 4500 ms', async () => {
  const { page, context } = await openPage(browser, server.url, { clock: true });
  const toastState = () => page.evaluate(() => {
    const el = document.getElementById('toast');
    return { text: el.textContent, cls: el.className };
  });
  await page.evaluate(() => toast('first'));
  assert.deepEqual(await toastState(), { text: 'first', cls: 'toast' });
  await page.clock.runFor(3000);
  await page.evaluate(() => toast('second', true));
  assert.deepEqual(await toastState(), { text: 'second', cls: 'toast err' });
  await page.clock.runFor(4000); // 7000 ms after the first: the first one's timer must not hide the second
  assert.deepEqual(await toastState(), { text: 'second', cls: 'toast err' });
  await page.clock.runFor(600);
  assert.deepEqual(await toastState(), { text: 'second', cls: 'toast err hidden' });
  await context.close();
});

test('the version list and the popover close on an outside click and on Escape; a resize closes the popover', async () => {
  // The version button opens only when there is something to pick.
  // Busy: its entries are locked, so a click inside the list picks nothing.
  const status = { busy: true, config_loaded: true, config: { channels: [{ id: 'main', name: 'Tevra', version: '1.0' }] } };
  const { page, context } = await openPage(browser, server.url, { seed: { status } });
  const open = () => page.evaluate(() => ({
    list: !document.getElementById('verList').classList.contains('hidden'),
    btn: document.getElementById('verBtn').classList.contains('on'),
    pop: !document.getElementById('pop').classList.contains('hidden'),
  }));
  const showPop = () => page.evaluate(() => {
    const pop = document.getElementById('pop');
    pop.innerHTML = '<b>Relay</b><p>details</p>';
    pop.dataset.id = 'relay';
    pop.style.left = '500px'; pop.style.top = '200px';
    pop.classList.remove('hidden');
  });

  await page.click('#verBtn');
  assert.deepEqual(await open(), { list: true, btn: true, pop: false });
  await page.click('#verBtn');
  assert.deepEqual(await open(), { list: false, btn: false, pop: false });

  await page.click('#verBtn');
  await page.click('#verList', { force: true }); // a click inside the list keeps it open
  assert.equal((await open()).list, true);
  await page.mouse.click(300, 300);
  assert.deepEqual(await open(), { list: false, btn: false, pop: false });

  await page.click('#verBtn');
  await showPop();
  await page.click('#pop'); // inside the popover: outside the list
  assert.deepEqual(await open(), { list: false, btn: false, pop: true });
  await page.click('#verBtn');
  assert.deepEqual(await open(), { list: true, btn: true, pop: true });
  await page.keyboard.press('Escape');
  assert.deepEqual(await open(), { list: false, btn: false, pop: false });
  assert.equal(await page.evaluate(() => document.getElementById('pop').dataset.id), '');

  await showPop();
  await page.mouse.click(300, 300);
  assert.equal((await open()).pop, false);

  await showPop();
  await page.setViewportSize({ width: 1000, height: 650 });
  await page.waitForFunction(() => document.getElementById('pop').classList.contains('hidden'));
  await context.close();
});

test('a failed command shows the back end\'s text unchanged as an error toast', async () => {
  const { page, context } = await openPage(browser, server.url, { seed: { answers: { open_url: () => ({ __reject: 'Command open_url not found' }) } } });
  await page.evaluate(() => open('https://example.invalid/'));
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Command open_url not found');
  assert.equal(await page.evaluate(() => document.getElementById('toast').className), 'toast err');
  // A name the back end does not know rejects like any failed command.
  const err = await page.evaluate(() => invoke('no_such_command').then(() => 'resolved', (e) => e));
  assert.equal(err, 'Command no_such_command not found');
  await context.close();
});

test('the system language picks the page language; the tray labels follow it once per change', async () => {
  {
    const { page, context } = await openPage(browser, server.url, { languages: ['fr-CA', 'en-US'] });
    const st = await page.evaluate(() => ({ lang: document.documentElement.lang, first: document.getElementById('lang').options[0].textContent, play: document.getElementById('play').textContent }));
    assert.deepEqual(st, { lang: 'fr', first: 'Par défaut (Français)', play: 'Installer Tevra' });
    await context.close();
  }
  {
    const { page, context } = await openPage(browser, server.url, { languages: ['it-IT'] });
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    await context.close();
  }
  {
    const { page, context } = await openPage(browser, server.url, { languages: ['en-US'] });
    const trayCalls = () => page.evaluate(() => __backend.calls.filter((c) => c[1] === 'set_tray_labels').length);
    await page.waitForFunction(() => __backend.calls.some((c) => c[1] === 'refresh'));
    assert.equal(await trayCalls(), 1);
    await page.evaluate(() => render());
    assert.equal(await trayCalls(), 1, 'a redraw in the same language sends nothing');
    // Settings: the language list stores the choice and the window follows.
    await page.evaluate(() => { __backend.answers.set_tray_labels = (a) => { __backend.tray = a; return null; }; });
    await page.click('.tab-ico');
    await page.selectOption('#lang', 'ru');
    await page.waitForFunction(() => document.documentElement.lang === 'ru');
    assert.equal(await trayCalls(), 2);
    assert.deepEqual(await page.evaluate(() => __backend.tray), { open: 'Открыть Tevra Launcher', quit: 'Выход' });
    await page.evaluate(() => render());
    assert.equal(await trayCalls(), 2);
    // An unknown stored language shows English with no entry selected.
    await page.evaluate(() => { S.lang = 'it'; render(); });
    assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.getElementById('lang').selectedIndex]), ['en', -1]);
    await context.close();
  }
});

test('texts: placeholders, fall-back to English, localised values', async () => {
  const { page, context } = await openPage(browser, server.url);
  const r = await page.evaluate(() => {
    const out = {};
    out.zero = t('done', { n: 0, dl: '0.00 MB' });
    out.missing = t('ready', {});
    out.braces = t('ready', { v: '{v}{name}' });
    out.unknown = t('noSuchKey');
    lang = 'es';
    out.esFallback = t('rjJoining', { name: 'X' });
    out.esOwn = t('play');
    out.L = [L(null), L('plain'), L({ en: 'E', es: 'S' }), L({ en: 'E', es: '' }), L({ de: 'D' }), L({ fr: '', de: '' })];
    lang = 'en';
    out.mb = [mb(0), mb(5e6), mb(15e6), mb(2.5e9)];
    out.mbps = [mbps(2.5e6), mbps(300), mbps(45e3)];
    out.path = winPath('\\\\?\\C:\\Games\\DoW2');
    const y = new Date().getFullYear();
    out.day = [day(y + '-03-05T08:00:00Z'), day('2019-11-30'), day('soon')];
    lang = 'ru';
    out.dayRu = day(y + '-03-05');
    lang = 'en';
    return out;
  });
  assert.deepEqual(r, {
    zero: 'Done: 0 file(s) updated, downloaded 0.00 MB', missing: 'Tevra  is ready', braces: 'Tevra {v}{name} is ready',
    unknown: 'noSuchKey', esFallback: 'Connecting to X…', esOwn: 'Jugar', L: ['', 'plain', 'S', 'E', 'D', ''],
    mb: ['0.00 MB', '5.00 MB', '15.0 MB', '2.50 GB'], mbps: ['2.5 MB/s', '1 KB/s', '45 KB/s'], path: 'C:\\Games\\DoW2',
    day: ['March 5', 'November 30, 2019', 'soon'], dayRu: '5 марта',
  });
  await context.close();
});

test('texts from the back end never become markup', async () => {
  const evil = '<img src=x onerror=alert(1)>';
  const { page, context, errors } = await openPage(browser, server.url, {
    seed: { status: { launcher_version: evil }, answers: { open_url: { __reject: evil } } },
  });
  await page.evaluate(() => open('https://x.invalid/'));
  await page.waitForFunction((e) => document.getElementById('toast').textContent === e, evil);
  const r = await page.evaluate((e) => ({
    hdr: document.getElementById('hdrVer').textContent,
    imgs: document.querySelectorAll('img').length,
    esc: esc(e + '"\''),
    escNull: esc(null) + esc(undefined),
    av: (() => { const d = document.createElement('div'); d.innerHTML = avatar('https://a.example/x.png") ; } body{ ("<b>', 'me-av'); const i = d.firstChild; return [d.children.length, i.className, i.getAttribute('style')]; })(),
  }), evil);
  assert.deepEqual(r, {
    hdr: 'v' + evil, imgs: 0,
    esc: '&lt;img src=x onerror=alert(1)&gt;&quot;&#39;', escNull: '',
    av: [1, 'av me-av', '--av:url(https://a.example/x.png%22%29%20;%20}%20body{%20%28%22%3Cb%3E)'],
  });
  assert.deepEqual(errors, []);
  await context.close();
});

test('every text key the page uses exists in English', async () => {
  const { page, context } = await openPage(browser, server.url);
  const en = new Set(await page.evaluate(() => Object.keys(T.en)));
  const used = new Set();
  const html = fs.readFileSync(path.join(uiDir, 'index.html'), 'utf8');
  for (const m of html.matchAll(/data-t[pa]?="([^"]+)"/g)) used.add(m[1]);
  for (const f of fs.readdirSync(uiDir).filter((f) => f.endsWith('.js'))) {
    const src = fs.readFileSync(path.join(uiDir, f), 'utf8');
    for (const m of src.matchAll(/\bt\(\s*'([A-Za-z0-9_]+)'/g)) used.add(m[1]);
  }
  const missing = [...used].filter((k) => !en.has(k));
  assert.deepEqual(missing, []);
  // Every language holds only keys that English has, and Russian holds them all.
  const extra = await page.evaluate(() => Object.fromEntries(Object.keys(T).map((c) => [c, Object.keys(T[c]).filter((k) => !(k in T.en))])));
  assert.deepEqual(extra, { en: [], ru: [], es: [], fr: [], de: [] });
  assert.equal(await page.evaluate(() => Object.keys(T.en).filter((k) => !(k in T.ru)).length), 0);
  await context.close();
});

test('the embedded file list holds exactly the page files, and the page asks for nothing else', async () => {
  const listed = assetList();
  const onDisk = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (!e.name.endsWith('.txt')) onDisk.push(path.relative(uiDir, p).split(path.sep).join('/'));
    }
  };
  walk(uiDir);
  assert.deepEqual([...listed].sort(), onDisk.sort());

  const context = await browser.newContext({ viewport: { width: 1120, height: 700 } });
  const page = await context.newPage();
  const asked = [];
  page.on('request', (r) => asked.push(new URL(r.url()).pathname.slice(1) || 'index.html'));
  await page.addInitScript(backendScript);
  await page.goto(server.url);
  await page.waitForFunction(() => typeof S !== 'undefined' && S !== null);
  for (const view of ['addons', 'rooms', 'settings', 'home']) await page.click(`nav .tab[data-view="${view}"]`);
  for (const pane of ['setNet', 'hotkeys', 'setMain']) await page.evaluate((p) => showSetPane(p), pane);
  await page.evaluate(() => document.fonts.ready);
  const unknown = [...new Set(asked)].filter((p) => !listed.includes(p));
  assert.deepEqual(unknown, []);
  for (const must of ['fonts.css', 'style.css', 'app.js', 'lroom.js', 'nettest.js', 'nodeq.js', 'icons/gear.svg', 'fonts/cinzel-700.woff2']) {
    assert.ok(asked.includes(must), must + ' was not asked for');
  }
  await context.close();
});
