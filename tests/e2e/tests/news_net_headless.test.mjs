// Round trips through the real back end, tevra-headless, with every outside peer a loopback fake
// (tests/support/fake_peers through the endpoints file, and a signed loopback mirror): the news of
// the configuration and of the release feed, the announcements and links, the events banner
// against a stopped page clock, the game-server check of the network pane on its first open, and
// the connection check window from Start to the report with the node-quality marks.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from '../lib/browser.mjs';
import { findHeadless, startHeadless } from '../lib/headless.mjs';
import { testKey, publishConfig, serveMirror } from '../lib/mirror.mjs';
import { findPeers, startPeers } from '../lib/peers.mjs';
import { events } from '../lib/settings-fixture.mjs';

const binary = findHeadless();
const peersBinary = findPeers();
const skip = (!binary && 'tevra-headless is not built') || (!peersBinary && 'tevra_fake_peers is not built');
const GAME = '.local/share/Steam/steamapps/common/Dawn of War II - Retribution';
const NOW = Date.parse('2026-12-14T10:00:00Z');
const release = (tag, name, at, body) => ({ tag_name: tag, name, published_at: at, body, draft: false, prerelease: false, html_url: 'https://example.invalid/' + tag });
const MARKS = { '127.0.0.3': { bad: true, avoid: true, t: 1765702800, why: ['loss'], loss: 7.6, src: 'test' } };

let scratch;
let mirror;
let peers;
let back;
let browser;

before(async () => {
  if (skip) return;
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-news-'));
  const key = testKey();
  const root = path.join(scratch, 'mirror');
  publishConfig(key, root, {
    schema: 1,
    channels: [{ id: 'main', name: { en: 'Tevra 3.4' }, version: '3.4.0', default: true }],
    news: [{ date: '2026-12-13', title: { en: 'Winter balance', ru: 'Зимний баланс' }, text: { en: 'Two maps <b>and</b> a new relay.', ru: 'Две карты и новый ретранслятор.' }, url: 'https://tevra.example/news/winter' }],
    announcements: [{ id: 'cup', text: { en: 'Winter cup: sign up until Friday', ru: 'Зимний кубок: запись до пятницы' }, style: 'accent', until: '2099-01-01' }],
    links: [{ title: 'Discord', url: 'https://discord.example/tevra' }],
    // The reachability probe counts a mirror only when launcher.json is at least 16 KB.
    padding: 'x'.repeat(17000),
  });
  mirror = await serveMirror(root);
  peers = await startPeers(peersBinary, {
    releases: {
      'qorvel/brenn': [release('v1.4.27', '', '2026-12-12T09:00:00Z', '- Faster start\n- Tray fixes')],
      'qorvel/Halden': [release('v2.1.0', 'Patches', '2026-12-11T09:00:00Z', '- Orks cheaper')],
    },
    files: { 'qorvel/brenn': { 'events.json': JSON.stringify({ events: events(NOW) }) } },
    nq_answer: { ok: true, marks: MARKS },
    // The sign-in the settings below hold: the page's presence call finds it known.
    sessions: { 'tok-page': { steam: '76561198000000042', name: 'Page Player' } },
  });
  back = await startHeadless(binary, {
    endpoints: { ...peers.endpoints, mirrors: [mirror.url], config_public_key: key.publicKey, time_scale: 0.05 },
    prepare: (home) => {
      fs.mkdirSync(path.join(home, GAME), { recursive: true });
      fs.writeFileSync(path.join(home, GAME, 'DOW2.exe'), 'MZ');
      const data = path.join(home, 'data', 'TevraLauncher');
      fs.mkdirSync(data, { recursive: true });
      // Signed in: the connection check uploads its summary and answers the marks.
      fs.writeFileSync(path.join(data, 'settings.json'), JSON.stringify({ game_dir: path.join(home, GAME), c_token: 'tok-page' }));
    },
  });
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await back?.stop();
  await peers?.stop();
  await mirror?.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

async function open(lang = 'en-US') {
  const context = await browser.newContext({ viewport: { width: 1120, height: 700 }, locale: lang });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // Only the page's clock stands still; the back end and its fakes run on real time.
  await page.clock.setFixedTime(new Date(NOW));
  await page.goto(back.url + '?token=' + back.token);
  await page.waitForFunction(() => typeof S !== 'undefined' && S && S.config_loaded, null, { timeout: 20000 });
  return { page, context, errors };
}

test('news, release notes, announcements, links and the events banner come through the back end', { skip }, async () => {
  const { page, context, errors } = await open();
  // The release feed runs its first pass at the start; its `news` event redraws the list.
  await page.waitForFunction(() => document.querySelectorAll('#news .news-item').length === 3, null, { timeout: 20000 });
  const news = await page.evaluate(() => Array.from(document.querySelectorAll('#news .news-item')).map((n) => [n.querySelector('.t').textContent, Array.from(n.querySelectorAll('li')).map((l) => l.textContent), (n.querySelector('.x') || {}).textContent || '']));
  assert.deepEqual(news, [
    ['Winter balance', [], 'Two maps <b>and</b> a new relay.'],
    ['Tevra Launcher 1.4.27', ['Faster start', 'Tray fixes'], ''],
    ['Tevra patches 2.1.0', ['Orks cheaper'], ''],
  ]);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#news b').length), 0);
  await page.waitForSelector('#announcements .ann, #announcements > *');
  assert.match(await page.textContent('#announcements'), /Winter cup: sign up until Friday/);
  assert.match(await page.textContent('#footLinks'), /Discord/);

  // events.json from the code-hosting fake: cards now / in 25 min / in 2 h against the page clock.
  await page.waitForFunction(() => document.querySelectorAll('#evBox .ev-card').length === 4, null, { timeout: 20000 });
  const cards = await page.evaluate(() => Array.from(document.querySelectorAll('.ev-card')).map((c) => [c.querySelector('.ev-t span').textContent, (c.querySelector('.ev-tag') || {}).textContent || '']));
  assert.deepEqual(cards, [['Cup final', 'on now'], ['Team night', 'in 25 min'], ['Ladder reset', 'in 2 h'], ['Mod talk', '']]);
  assert.deepEqual(errors, []);
  await context.close();
});

// Every launcher on this machine sees a test game of another test as the game: the checks then
// refuse, as they must, and this test has nothing to look at.
async function gameOfAnotherTest(t, page) {
  if (!await page.evaluate(() => !!S.game_running)) return false;
  t.skip('a test game of another test runs on this machine');
  return true;
}

test('network pane: the game-server check runs on the first open and draws the relays, publisher and lobby', { skip }, async (t) => {
  const { page, context, errors } = await open();
  if (await gameOfAnotherTest(t, page)) { await context.close(); return; }
  await page.click('.tab-ico');
  await page.click('.set-tab[data-set=setNet]');
  await page.waitForFunction(() => (typeof GN !== 'undefined' && GN && !GN_BUSY) || S.game_running, null, { timeout: 60000 });
  if (await gameOfAnotherTest(t, page)) { await context.close(); return; }
  const rows = await page.evaluate(() => Array.from(document.querySelectorAll('#gnList .net-r')).map((r) => [r.className.replace('net-r ', ''), r.children[1].textContent, r.children[2].textContent]));
  const relays = rows.filter((r) => /^127\.0\.0\.[234]$/.test(r[2]));
  // How the answering relays score depends on the machine's load under the scaled-down waits of
  // this run; the silent one is always down.
  assert.deepEqual(relays.map((r) => [r[1], r[2]]), [['Good', '127.0.0.2'], ['Laggy', '127.0.0.3'], ['Down', '127.0.0.4']]);
  assert.equal(relays[2][0], 'bad');
  assert.ok(rows.some((r) => r[0] === 'ok' && /^127\.0\.0\.1:\d+$/.test(r[1])), 'the lobby server answers: ' + JSON.stringify(rows));
  assert.ok(rows.filter((r) => r[1] === 'Relic relay').length >= 1, 'the publisher relays: ' + JSON.stringify(rows));
  assert.match(await page.textContent('#gnList'), /Built-in server list \(the ladder did not answer\), UDP port \d+\./);
  assert.match(await page.textContent('#gnWhen'), /^checked at \d\d:\d\d$/);

  // The launcher's own servers: the loopback mirror and the fake community host are measured and
  // in use. "Check again" measures anew and a net_rank redraws.
  const mirrorHost = new URL(mirror.url).host;
  const netRows = () => page.evaluate(() => Array.from(document.querySelectorAll('#netList .net-r')).map((r) => [r.className, ...Array.from(r.children).slice(1).map((c) => c.textContent)]));
  await page.waitForFunction((h) => Array.from(document.querySelectorAll('#netList .net-r')).some((r) => r.textContent.includes(h) && r.querySelector('.chip')), mirrorHost, { timeout: 20000 });
  await page.evaluate(() => { window.__ranks = 0; listen('net_rank', () => { window.__ranks += 1; }); });
  await page.click('#netCheck');
  await page.waitForFunction(() => !NET_BUSY && window.__ranks > 0, null, { timeout: 30000 });
  const net = await netRows();
  const used = net.find((r) => r[2] === mirrorHost);
  assert.ok(used, JSON.stringify(net));
  assert.equal(used[0], 'net-r ok');
  assert.match(used[3], /^\d+ ms$/);
  assert.equal(used[4], 'in use');
  const api = net.find((r) => r[2] === new URL(peers.endpoints.api_hosts[0]).host);
  assert.deepEqual(api && [api[0], /^\d+ ms$/.test(api[3]), api[4]], ['net-r ok', true, 'in use']);
  // A second open does not check again.
  await page.click('.set-tab[data-set=setMain]');
  await page.click('.set-tab[data-set=setNet]');
  assert.equal(await page.evaluate(() => GN_BUSY), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('connection check: Start to the report through the back end, with the marks it brings back', { skip }, async (t) => {
  const { page, context, errors } = await open();
  if (await gameOfAnotherTest(t, page)) { await context.close(); return; }
  await page.evaluate(() => { window.__live = 0; listen('nettest', () => { window.__live += 1; }); });
  await page.click('#ntOpen');
  await page.waitForSelector('#ntGo');
  await page.click('#ntGo');
  await page.waitForSelector('.nt-live-r');
  await page.waitForSelector('.nt-result', { timeout: 60000 });
  const res = await page.evaluate(() => ({
    live: window.__live > 0,
    cards: Array.from(document.querySelectorAll('.nt-card:not(.nt-relic) .nt-ch b')).map((b) => b.textContent),
    verdicts: Array.from(document.querySelectorAll('.nt-card:not(.nt-relic)')).map((c) => c.className.split(' ').pop()),
    relic: !!document.querySelector('.nt-relic'),
    mark: (document.querySelector('.nt-card .nq-mark') || {}).textContent || '',
    hist: document.querySelectorAll('.nt-tab tbody tr').length,
    btn: [document.getElementById('ntOpen').className, 'hdr-net v-' + ntRunVerdict(NT.runs[0])],
  }));
  assert.equal(res.live, true);
  assert.deepEqual(res.cards, ['Good', 'Laggy', 'Down']);
  assert.equal(res.verdicts[2], 'v-down');
  assert.equal(res.relic, true);
  assert.match(res.mark, /^not used for you: losses 8% \(/);
  assert.equal(res.hist, 1);
  // How well the loopback relays do depends on the machine's load; the button shows the run's verdict.
  assert.equal(res.btn[0], res.btn[1]);
  // The back end keeps the run: a new page reads it from the history.
  const again = await open();
  await again.page.waitForSelector('#ntOpen[class*=" v-"]');
  await again.page.click('#ntOpen');
  await again.page.waitForSelector('.nt-tab tbody tr');
  assert.equal(await again.page.evaluate(() => NT.runs.length), 1);
  assert.deepEqual(again.errors, []);
  await again.context.close();
  assert.deepEqual(errors, []);
  await context.close();
});
