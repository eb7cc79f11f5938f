// The connection check window and the node-quality marks against a scripted back end: a check from
// Start to the report with live rows, Stop, refusals, the history, the upload, the marks with
// their "use it anyway", and pictures in English and Russian (out/, or screens/ with
// UPDATE_SCREENS=1).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pageSuite, server, browser, outDir } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { installedStatus } from '../lib/views-fixture.mjs';
import { report, livePayload, marks, node } from '../lib/nettest-fixture.mjs';
import { gameNetReport } from '../lib/settings-fixture.mjs';

pageSuite({ pictures: true });

const calls = (page, name) => page.evaluate((n) => __backend.calls.filter((c) => c[1] === n).length, name);
const text = (page, sel) => page.evaluate((s) => { const el = document.querySelector(s); return el ? el.textContent : null; }, sel);
const toastText = (page) => page.evaluate(() => { const el = document.getElementById('toast'); return [el.textContent, el.classList.contains('err')]; });

// nettest_run waits until the test hands it an answer (window.__ntAnswer); every call's
// arguments are kept.
function pendingRun() {
  return (a) => {
    (window.__ntArgs = window.__ntArgs || []).push(a);
    return new Promise((resolve) => { window.__ntAnswer = resolve; });
  };
}

function seed(extra = {}) {
  return {
    status: installedStatus(),
    answers: {
      nettest_history: { runs: [], busy: false, nodes: ['10.9.0.1', '10.9.0.2'], lobby_ports: [47443, 47445] },
      nettest_run: pendingRun(), nettest_cancel: null, send_logs: 'NT-4711',
      c_status: { signed_in: true, configured: true, name: 'Gorgutz' },
      ...extra,
    },
  };
}

async function openWindow(page) {
  await page.click('#ntOpen');
  await page.waitForSelector('#ntBox #ntBody .nt-ctl');
}

test('connection check: Start, live rows, Escape while running, the report, history and upload', async () => {
  const { page, context, errors } = await openPage(browser, server.url, { seed: seed() });
  await page.waitForSelector('#ntOpen');
  // No stored run: a grey icon and the plain tooltip; the button sits after the settings button.
  assert.deepEqual(await page.evaluate(() => {
    const b = document.getElementById('ntOpen');
    return [b.className, b.title, b.previousElementSibling.dataset.view];
  }), ['hdr-net', 'Check the connection to our game servers', 'settings']);
  await openWindow(page);
  assert.equal(await text(page, '#ntH'), 'Connection check');
  assert.equal(await text(page, '.nt-hist .note'), 'No checks yet.');

  // 2×2 and "mine is on" are stored and sent with the run.
  await page.click('.nt-seg-b:has(input[value="2v2"])');
  await page.click('.nt-seg-b:has(input[name="ntVpnR"][value="1"])');
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('ntMode'), localStorage.getItem('ntVpn')]), ['2v2', '1']);
  await page.click('#ntGo');
  assert.deepEqual(await page.evaluate(() => window.__ntArgs), [{ mode: '2v2', vpn: true }]);
  assert.ok(await page.isVisible('#ntStop'));
  assert.equal(await page.evaluate(() => document.querySelectorAll('#ntBox input[type=radio]:not(:disabled)').length), 0);

  // Live rows: preparing, then playing at 30 of 60 s.
  await page.evaluate((p) => __backend.emit('nettest', p), livePayload('ping', 0));
  assert.equal(await text(page, '.nt-live-h'), 'Preparing: ping and stream checks…');
  await page.evaluate((p) => __backend.emit('nettest', p), livePayload('game', 30));
  const live = await page.evaluate(() => ({
    head: document.querySelector('.nt-live-h').textContent,
    bar: document.querySelector('.nt-bar .fill').style.width,
    rows: Array.from(document.querySelectorAll('.nt-live-r')).map((r) => Array.from(r.children).map((c) => c.textContent)),
    marked: Array.from(document.querySelectorAll('.nt-live-r span.bad')).map((s) => s.textContent),
  }));
  assert.deepEqual(live, {
    head: 'Checking… 30 of 60 s', bar: '50%',
    rows: [['Frankfurt', 'playing', 'ping 38 ms', 'pauses 0'], ['Warsaw', 'playing · TCP', 'ping 84 ms', 'pauses 2'], ['Moscow', 'connecting', '', ''], ['Spare', 'Does not work', '', '']],
    marked: ['pauses 2', 'Does not work'],
  });

  // Escape closes the window while the check goes on; the header button keeps pulsing.
  await page.keyboard.press('Escape');
  assert.equal(await page.$('#ntBox'), null);
  assert.equal(await page.getAttribute('#ntOpen', 'class'), 'hdr-net run');
  assert.equal(await page.getAttribute('#ntOpen', 'title'), 'Connection check…');
  await page.evaluate((p) => __backend.emit('nettest', p), livePayload('done', 60));
  await openWindow(page);
  assert.equal(await text(page, '.nt-live-h'), 'Checking… 60 of 60 s');

  // The report: the pick, the cards, the hints, the exemption list, the history row.
  await page.evaluate((r) => window.__ntAnswer(r), report({ mode: '2v2', vpn: true }));
  await page.waitForSelector('.nt-result');
  const res = await page.evaluate(() => ({
    sum: document.querySelector('.nt-sum').textContent,
    cards: Array.from(document.querySelectorAll('.nt-card')).map((c) => [c.className, c.querySelector('.nt-ch').textContent]),
    hints: Array.from(document.querySelectorAll('.nt-hint')).map((h) => h.textContent),
    excl: [document.querySelector('.nt-excl').open, document.getElementById('ntExclList').textContent, document.querySelector('.nt-excl .note').textContent],
    hist: Array.from(document.querySelectorAll('.nt-tab tbody tr')).map((r) => Array.from(r.cells).map((c) => c.textContent)),
    head: Array.from(document.querySelectorAll('.nt-tab th')).map((c) => c.textContent),
    btn: [document.getElementById('ntOpen').className, document.getElementById('ntOpen').title],
  }));
  const when = await page.evaluate(() => ntTime(1765706400));
  assert.equal(res.sum, `Matchmaking would put your game on: Frankfurt. · 2×2 · VPN on · ${when}`);
  assert.deepEqual(res.cards, [
    ['nt-card v-excellent', 'Frankfurt10.1.0.2matchmaking picks thisExcellent'],
    ['nt-card v-playable', 'Warsaw10.1.0.1Playable'],
    ['nt-card v-laggy', 'Moscow10.1.0.3Will lag'],
    ['nt-card v-down', 'Spare10.1.0.4Does not work'],
    ['nt-card nt-relic v-playable', 'Relic directlyping 71 msPlayable'],
  ]);
  assert.deepEqual(res.hints, [
    'Warsaw: UDP does not pass - a firewall, a VPN or the provider blocks it; the game would fall back to TCP.',
    'Moscow: the stream stops after a while - something on the way cuts long game streams.',
  ]);
  assert.deepEqual(res.excl, [true, '10.1.0.2, 10.1.0.1, 10.1.0.3, 10.1.0.4', 'UDP and TCP port 47100 (the game), TCP 47443, 47445 (the automatch lobby)']);
  assert.deepEqual(res.head, ['', '', 'Frankfurt', 'Warsaw', 'Moscow', 'Spare', 'Relic directly', '']);
  assert.deepEqual(res.hist, [[when, '2×2 VPN on', '38 ★', '84', '62', '—', '71', 'shown']]);
  assert.deepEqual(res.btn, ['hdr-net v-excellent', 'Connection: Excellent · Check the connection to our game servers']);

  // Upload: the nickname of the signed-in player (no name typed in Settings), then the reference.
  await page.click('#ntShare');
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Sent'));
  assert.deepEqual(await toastText(page), ['Sent, thank you! Reference: NT-4711', false]);
  assert.deepEqual(await page.evaluate(() => __backend.calls.filter((c) => c[1] === 'send_logs').length), 1);
  assert.equal(await page.evaluate(() => document.getElementById('ntShare').disabled), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('connection check: the node card numbers', async () => {
  const { page, context, errors } = await openPage(browser, server.url, { seed: seed({ nettest_history: { runs: [report()], busy: false } }) });
  await page.waitForSelector('#ntOpen.v-excellent');
  await openWindow(page);
  const cards = await page.evaluate(() => Array.from(document.querySelectorAll('.nt-card')).map((c) => ({
    big: Array.from(c.querySelectorAll('.nt-big > div')).map((d) => Array.from(d.children).map((x) => x.textContent).join(' ')),
    marked: Array.from(c.querySelectorAll('.nt-big .bad')).map((d) => d.textContent),
    det: Array.from(c.querySelectorAll('.nt-det')).map((d) => d.textContent),
    dim: (c.querySelector('.nt-dim') || {}).textContent,
    why: (c.querySelector('.nt-why') || {}).textContent || '',
    chart: !!c.querySelector('svg.nt-chart'),
  })));
  const table = [
    ['good node: no reasons, a chart', cards[0], {
      big: ['38 ms ping · up to 52', '0 pauses', '0% loss'], marked: [],
      det: ['Turn back in: avg 61 · 95% 88 · max 140 ms', 'Jitter 4 ms · reordered 0%', 'Sent again 2 · copies 0 · messages to players 118/120'],
      dim: 'UDP · stream 40/40 · TCP 39 ms', why: '', chart: true,
    }],
    ['TCP node: pauses of both sides, the longest gap, loss 0.5 %', cards[1], {
      big: ['84 ms ping · up to 130', '2 pauses · up to 420', '0.5% loss'], marked: ['2'],
      det: ['Turn back in: avg 61 · 95% 88 · max 140 ms', 'Jitter 12 ms · reordered 1.3%', 'Sent again 9 · copies 1 · messages to players 118/120'],
      dim: 'over TCP · UDP does not answer · TCP 39 ms', why: 'UDP does not pass, the game would use TCP; ping above 80 ms', chart: true,
    }],
    ['stuck node: stuck seconds, loss 12.4 % reads 12, the break', cards[2], {
      big: ['62 ms ping · stuck up to 3 s', '3 pauses · up to 3400', '12% loss'], marked: ['stuck up to 3 s', '3', '12%'],
      det: ['Turn back in: avg 61 · 95% 88 · max 140 ms', 'Jitter 30 ms · reordered 0%', 'Sent again 80 · copies 4 · messages to players 118/120', 'The connection broke at 48 s.'],
      dim: 'UDP · stream 40/40 · TCP 39 ms', why: 'the connection got stuck: turns waited seconds in the queue (not the ping); packets are lost; pauses (the game freezes for everyone)', chart: true,
    }],
    ['down node: no numbers, a word without a text left out', cards[3], {
      big: [], marked: [], det: [], dim: 'UDP does not answer · TCP does not connect', why: 'the server does not answer', chart: false,
    }],
    ['publisher', cards[4], {
      big: [], marked: [], det: ['battle servers: 3 of 3 answer: 203.0.113.1:27008 70 ms · 203.0.113.2:27004 74 ms · 203.0.113.4:27002 —', 'lobby API: 5 of 5 requests, 10 KB in 1.4 s'],
      dim: 'Games that do not go through our servers talk to Relic\'s servers directly; this shows how that way works from here.', why: 'some of Relic\'s battle servers do not answer', chart: false,
    }],
  ];
  for (const [name, got, want] of table) assert.deepEqual(got, want, name);

  // Loss shown: one decimal below 10 without ".0", whole from 10; marked above 1 %.
  const losses = [[3.0, '3%', true], [0.5, '0.5%', false], [12.4, '12%', true], [1, '1%', false], [null, '—%', false]];
  for (const [pct, want, marked] of losses) {
    const got = await page.evaluate((p) => {
      const div = document.createElement('div');
      div.innerHTML = ntNodeHtml(Object.assign(JSON.parse(JSON.stringify(NT.runs[0].nodes[0])), { du: { up_loss_pct: p, down_loss_pct: p } }), false);
      const b = div.querySelectorAll('.nt-big b')[2];
      return [b.textContent, b.classList.contains('bad')];
    }, pct);
    assert.deepEqual(got, [want, marked], 'loss ' + pct);
  }
  // The chart: the scale grows with the highest value, pauses are red marks, the 100 ms line.
  const chart = await page.evaluate(() => {
    const svg = document.querySelectorAll('.nt-card')[2].querySelector('svg');
    return { pauses: svg.querySelectorAll('.nt-c-pause').length, top: svg.parentElement.querySelector('.nt-c-top').textContent, label: svg.getAttribute('aria-label').slice(0, 10) };
  });
  assert.deepEqual(chart, { pauses: 3, top: '176 ms', label: 'the chart:' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('connection check: refusals, Stop, the game running, and a fifth run', async () => {
  const older = [1, 2, 3, 4].map((i) => report({ ts: 1765706400 - i * 3600, nodes: [node('10.1.0.2', 'Frankfurt', { pick: true, verdict: 'laggy' })], relic: undefined, hints: [] }));
  const { page, context, errors } = await openPage(browser, server.url, { seed: seed({ nettest_history: { runs: older, busy: false } }) });
  await page.waitForSelector('#ntOpen.v-laggy');
  await openWindow(page);
  const cases = [
    ['the game runs', { skipped: 'game' }, ['The game is running - the check would disturb the match. Close it first.', true]],
    ['another check runs', { skipped: 'busy' }, ['A check is already running.', true]],
    ['stopped', { cancelled: true }, ['Stopped.', false]],
    ['an error', { __reject: 'Network: relay list unreadable' }, ['Network: relay list unreadable', true]],
  ];
  for (const [name, answer, want] of cases) {
    await page.click('#ntGo');
    if (answer.cancelled) {
      await page.click('#ntStop');
      assert.equal(await calls(page, 'nettest_cancel'), 1, name);
    }
    await page.evaluate((a) => (a.__reject ? window.__ntAnswer(Promise.reject(a.__reject)) : window.__ntAnswer(a)), answer);
    await page.waitForSelector('#ntGo');
    assert.deepEqual(await toastText(page), want, name);
    assert.equal(await page.evaluate(() => NT.runs.length), 4, name);
  }
  // A second Start while busy does nothing.
  await page.click('#ntGo');
  await page.evaluate(() => ntRun());
  assert.equal(await page.evaluate(() => window.__ntArgs.length), 5);
  await page.evaluate((r) => window.__ntAnswer(r), report({ ts: 1765710000 }));
  await page.waitForSelector('.nt-relic');
  assert.deepEqual(await page.evaluate(() => NT.runs.map((r) => r.ts)), [1765710000, 1765702800, 1765699200, 1765695600]);
  // "show" brings an older run back.
  await page.click('.nt-tab tbody tr:nth-child(3) .nt-link');
  assert.deepEqual(await page.evaluate(() => [NT.cur.ts, document.querySelector('.nt-tab tr.on td').textContent === ntTime(1765699200)]), [1765699200, true]);
  // The game runs: Start is locked, the note says why; the backdrop closes the window.
  await page.evaluate(() => { S.game_running = true; render(); });
  assert.equal(await page.evaluate(() => document.getElementById('ntGo').disabled), true);
  assert.equal(await text(page, '.nt-note'), 'The game is running - the check would disturb the match. Close it first.');
  await page.mouse.click(5, 5);
  assert.equal(await page.$('#ntBox'), null);
  assert.deepEqual(errors, []);
  await context.close();
});

test('connection check: words from the relays and the back end stay text', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const hostile = report({
    mode: evil,
    nodes: [node('10.1.0.2', evil, { pick: true, verdict: evil, why: [evil, '__proto__', 'toString', 'ping'], tl: [[0, evil, 1e9, 1], 'x', [1, 50, 40, 0]] })],
    hints: [{ code: evil, nodes: [evil] }, { code: 'toString', nodes: [] }, { code: 'all_down', nodes: [] }],
    relic: { verdict: 'excellent', relays: [{ addr: evil, best: evil }], api: {} },
  });
  const { page, context, errors } = await openPage(browser, server.url, { seed: seed({ nettest_history: { runs: [hostile], busy: false, nodes: [evil], lobby_ports: [evil, 47443] } }) });
  await page.waitForSelector('#ntOpen.v-down');
  await openWindow(page);
  await page.evaluate((p) => { NT.busy = true; __backend.emit('nettest', p); }, { secs: evil, nodes: [{ ip: evil, name: evil, phase: evil, secs: evil, rtt: evil, pauses: evil, transport: evil }] });
  const liveRow = await page.evaluate(() => Array.from(document.querySelector('.nt-live-r').children).map((c) => c.textContent));
  assert.deepEqual(liveRow, [evil, evil, '', '']);
  await page.evaluate(() => { NT.busy = false; render(); });
  const seen = await page.evaluate(() => ({
    imgs: document.querySelectorAll('#ntBox img').length,
    card: document.querySelector('.nt-card').className,
    why: document.querySelector('.nt-why').textContent,
    hints: Array.from(document.querySelectorAll('.nt-hint')).map((h) => h.textContent),
    ports: document.querySelector('.nt-excl .note').textContent,
  }));
  assert.deepEqual(seen, {
    imgs: 0, card: 'nt-card v-down', why: 'ping above 80 ms',
    hints: ['None of our servers answers. A VPN or a firewall may block them.'],
    ports: 'UDP and TCP port 47100 (the game), TCP 47443 (the automatch lobby)',
  });
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
  await context.close();
});

test('node-quality marks: lines, the corrected pick, use it anyway and its failure', async () => {
  const nq = [];
  const { page, context, errors } = await openPage(browser, server.url, {
    clock: true,
    seed: seed({
      nettest_history: { runs: [report()], busy: false },
      nq_api: (a) => {
        (window.__nq = window.__nq || []).push(a);
        if (a.verb === 'force' && window.__nqFail) return window.__nqFail;
        return { ok: true, marks: window.__marks };
      },
      net_status: null, game_net_check: gameNetReport(),
    }),
  });
  await page.evaluate((m) => { window.__marks = m; }, marks());
  // The marks are taken 4 s after the start (the sign-in is known by then).
  await page.clock.runFor(4100);
  await page.waitForFunction(() => Object.keys(NQ.marks).length === 2);
  assert.deepEqual(await page.evaluate(() => window.__nq), [{ verb: 'marks' }]);
  nq.push(...await page.evaluate(() => window.__nq));

  const line = (ip) => page.evaluate((i) => { const d = document.createElement('div'); d.innerHTML = nqMark(i); const m = d.firstChild; return m ? [m.className, m.textContent, m.title] : null; }, ip);
  const t1 = await page.evaluate(() => ntTime(1765702800));
  const until = await page.evaluate(() => ntTime(1765789200));
  const t2 = await page.evaluate(() => ntTime(1765699200));
  const tip = 'Matchmaking does not put your games on this server (by your recent connection checks and matches). One good check clears the mark; “use it anyway” lifts it for 24 h.';
  const cases = [
    ['skipped in a match, a stall of 300 ms reads 1 s', '10.1.0.3', ['nq-mark', `not used for you: losses 12%, stuck up to 1 s in a match (${t1}) — Check again use it anyway`, tip]],
    ['lifted until tomorrow', '10.1.0.2', ['nq-mark forced', `used for you anyway until ${until} (the connection broke) stop using it`, '']],
    ['no mark', '10.1.0.1', null],
  ];
  for (const [name, ip, want] of cases) assert.deepEqual(await line(ip), want, name);
  // bad without avoid or a lift still reads "not used"; an unknown word shows itself as text.
  await page.evaluate(() => nqTake({ '10.1.0.1': { bad: true, t: 1765699200, why: ['<b>odd</b>', 'dpi'] }, '10.1.0.4': { bad: false, avoid: true } }));
  assert.deepEqual(await line('10.1.0.1'), ['nq-mark', `not used for you: <b>odd</b>, the stream is stopped on the way (DPI) (${t2}) — Check again use it anyway`, tip]);
  assert.deepEqual(await page.evaluate(() => [nqAvoided('10.1.0.1'), nqAvoided('10.1.0.4'), nqAvoided('toString'), nqMark('constructor')]), [true, false, false, '']);

  // The connection check: the picked Frankfurt is skipped -> the next usable node with the lowest
  // relay ping; with every usable node skipped, the service's pick stays.
  const picks = [
    ['Frankfurt skipped: Moscow is next', { '10.1.0.2': { bad: true, avoid: true } }, 'Matchmaking would put your game on: Moscow.'],
    ['every usable node skipped: the service pick stays', { '10.1.0.2': { bad: true, avoid: true }, '10.1.0.3': { bad: true, avoid: true } }, 'Matchmaking would put your game on: Frankfurt.'],
    ['Frankfurt lifted: stays', { '10.1.0.2': { bad: true, forced_until: 1765789200 } }, 'Matchmaking would put your game on: Frankfurt.'],
  ];
  await openWindow(page);
  for (const [name, m, want] of picks) {
    await page.evaluate((x) => nqTake(x), m);
    assert.equal((await text(page, '.nt-sum')).split(' · ')[0], want, name);
  }
  await page.evaluate(() => ntClose());

  // Settings > Network: the mark line under the relay, and the automatch pick moves past the
  // skipped nearest relay; "use it anyway" sends the force call.
  await page.evaluate((m) => {
    window.__marks = m;
    S.components = S.components.map((c) => (c.id === 'relay_r2' || c.id === 'automatch' ? { ...c, enabled: true } : c));
    nqTake(m);
  }, { '10.1.0.2': { bad: true, avoid: true, t: 1765702800, why: ['cut'] } });
  await page.click('.tab-ico');
  await page.click('.set-tab[data-set=setNet]');
  await page.waitForSelector('#gnList .nq-mark');
  const sums = await page.evaluate(() => Array.from(document.querySelectorAll('.gn-sum')).map((e) => e.textContent));
  assert.ok(sums.includes('Our automatch would put your game on: Warsaw.'), sums.join(' / '));
  await page.evaluate(() => { window.__marks = { '10.1.0.2': { bad: true, avoid: false, forced_until: 1765789200, why: ['cut'] } }; });
  await page.click('#gnList .nq-btn[data-nq=anyway]');
  await page.waitForSelector('#gnList .nq-mark.forced');
  assert.deepEqual(await page.evaluate(() => window.__nq.slice(-1)), [{ verb: 'force', body: { ip: '10.1.0.2', on: true } }]);
  // A refused force keeps the line and says so.
  await page.evaluate(() => { window.__nqFail = { ok: false, error: 'auth' }; });
  await page.click('#gnList .nq-btn[data-nq=undo]');
  await page.waitForFunction(() => document.getElementById('toast').textContent !== '' && !document.getElementById('toast').classList.contains('hidden'));
  assert.deepEqual(await toastText(page), ['The server did not answer - try again later.', true]);
  assert.ok(await page.$('#gnList .nq-mark.forced'));

  // Signed out: the marks go at the next load (5 minutes), nothing is asked.
  const before = await page.evaluate(() => window.__nq.length);
  await page.evaluate(() => { CH.me = { signed_in: false }; });
  await page.clock.runFor(300000);
  await page.waitForFunction(() => Object.keys(NQ.marks).length === 0);
  assert.equal(await page.evaluate(() => window.__nq.length), before);
  assert.equal(await page.$('#gnList .nq-mark'), null);
  assert.deepEqual(errors, []);
  await context.close();
});

test('node-quality: Check again opens the check and starts it', async () => {
  // The clock stands still: the page's own first load of the marks (4 s after its start) would
  // replace the marks taken below on a machine slow enough to reach the checks after it.
  const { page, context, errors } = await openPage(browser, server.url, { seed: seed({ nq_api: { ok: true, marks: {} } }), clock: true });
  await page.evaluate((m) => nqTake(m), marks());
  await page.evaluate(() => { const d = document.createElement('div'); d.id = 'probe'; d.innerHTML = nqMark('10.1.0.3'); document.body.appendChild(d); });
  await page.click('#probe .nq-btn[data-nq=again]');
  await page.waitForSelector('#ntBox #ntStop');
  assert.deepEqual(await page.evaluate(() => window.__ntArgs), [{ mode: '1v1', vpn: false }]);
  assert.equal(await page.evaluate(() => nqRoomTitle(NQ.marks['10.1.0.3'], 'Gorgutz')), `not used for Gorgutz: losses 12%, stuck up to 1 s in a match (${await page.evaluate(() => ntTime(1765702800))})`);
  assert.equal(await page.evaluate(() => nqRoomTitle(NQ.marks['10.1.0.2'], 'Gorgutz')), null);
  assert.deepEqual(errors, []);
  await context.close();
});

// Pictures of the window (live, result with marks) and of the marks in the network pane, in
// English and Russian; the other languages are only checked to fit.
for (const lang of ['en', 'ru', 'es', 'fr', 'de']) {
  const shot = (page, name) => (['en', 'ru'].includes(lang) ? page.screenshot({ path: path.join(outDir, `${name}-${lang}-1120x700.png`) }) : null);
  test(`connection check pictures (${lang})`, async () => {
    const { page, context, errors } = await openPage(browser, server.url, {
      languages: [lang + '-' + lang.toUpperCase()],
      seed: seed({ nettest_history: { runs: [report(), report({ ts: 1765702800, vpn: true, mode: '3v3' })], busy: false }, net_status: null, game_net_check: gameNetReport() }),
    });
    await page.evaluate(() => document.fonts.ready);
    await page.evaluate((m) => nqTake(m), marks());
    await openWindow(page);
    const fits = () => page.evaluate(() => {
      const box = document.querySelector('.nt-box').getBoundingClientRect();
      const over = Array.from(document.querySelectorAll('.nt-box *')).filter((el) => el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX === 'visible' && el.clientWidth > 0 && !['svg', 'polyline', 'rect', 'line', 'code'].includes(el.tagName.toLowerCase()));
      return { inside: box.left >= 0 && box.right <= innerWidth && box.top >= 0 && box.bottom <= innerHeight, over: over.map((e) => e.className) };
    });
    assert.deepEqual(await fits(), { inside: true, over: [] });
    // No text key left untranslated.
    assert.equal(await page.evaluate(() => /\b(nt|nq)[A-Z]\w+|\b(ntW|ntH|ntV|ntPh|nqW)_/.test(document.getElementById('ntBox').textContent)), false);
    await shot(page, 'nettest-result');
    await page.evaluate(() => document.querySelector('.nt-box').scrollTo(0, 10000));
    await shot(page, 'nettest-history');
    await page.click('#ntGo');
    await page.evaluate((p) => __backend.emit('nettest', p), livePayload('game', 24));
    assert.deepEqual(await fits(), { inside: true, over: [] });
    await shot(page, 'nettest-live');
    await page.keyboard.press('Escape');
    await page.click('.tab-ico');
    await page.click('.set-tab[data-set=setNet]');
    await page.waitForSelector('#gnList .nq-mark');
    assert.equal(await page.evaluate(() => /\b(nq)[A-Z]\w+|\bnqW_/.test(document.getElementById('gnList').textContent)), false);
    await shot(page, 'nodeq-network');
    assert.deepEqual(errors, []);
    await context.close();
  });
}
