// The community views of Home against a scripted back end: the players' chat (history, day
// headings, mentions, the send queue across a reload, refusals), the sign-in and the own card,
// the Online block with the player menu; hostile names and texts from the service. The feedback
// pane and the pictures of the views are in community_feedback_views.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, server, browser } from '../lib/page-suite.mjs';
import { communityAnswers, history, live, ME, SIGNED_OUT, NOW, openCommunityPage, texts } from '../lib/community-fixture.mjs';

pageSuite();

const open = (opts) => openCommunityPage(browser, server.url, opts);
const said = (page) => page.evaluate(() => window.__C.said);

test('chat: history with day headings, mentions of whole names, longest first', async () => {
  const { page, context, errors } = await open();
  assert.deepEqual(await texts(page, '#chMsgs .ch-day'), ['Yesterday', 'Today']);
  assert.deepEqual(await texts(page, '#chMsgs .ch-m .meta b'), ['Vasya', 'Kommissar Yarrick', 'Ab Cd', 'Ab', 'Lotus']);
  // Marked names in the message of "Ab Cd": "@Ab Cd" whole, "@Ab", and not "@Abc".
  assert.deepEqual(await texts(page, '#chMsgs .ch-m:nth-of-type(5) .ch-at'), ['@Ab Cd', '@Ab']);
  assert.deepEqual(await texts(page, '#chMsgs .ch-at.me'), ['@Me Myself']);

  // The marking as a table: the authors of the list, a text, what is marked.
  const cases = [
    { name: 'prefix of a longer name', names: ['Ab'], text: 'hi @Abc', marked: [] },
    { name: 'longest first', names: ['Ab', 'Ab Cd'], text: '@Ab Cd!', marked: ['@Ab Cd'] },
    { name: 'case ignored', names: ['Lotus'], text: '@lotus, hi', marked: ['@lotus'] },
    { name: 'name with markup characters', names: ['<b>&Co'], text: 'to @<b>&Co now', marked: ['@<b>&Co'] },
    { name: 'name with pattern characters', names: ['a.b*'], text: '@axb* @a.b*', marked: ['@a.b*'] },
    { name: 'cyrillic letter after the name', names: ['Вася'], text: '@Васяй', marked: [] },
  ];
  for (const c of cases) {
    const got = await page.evaluate(({ names, text }) => {
      const div = document.createElement('div');
      div.innerHTML = String(chMarked(text, names.slice().sort((a, b) => b.length - a.length), ''));
      return { marked: Array.from(div.querySelectorAll('.ch-at'), (e) => e.textContent), text: div.textContent };
    }, c);
    assert.deepEqual(got, { marked: c.marked, text: c.text }, c.name);
  }
  // A mention of the player: whole name only, never his own message.
  const mentions = await page.evaluate(() => [
    chMentionsMe({ steam: '1', text: 'hey @me myself!' }),
    chMentionsMe({ steam: '1', text: 'hey @Me Myselfish' }),
    chMentionsMe({ steam: '76561198000000042', text: '@Me Myself' }),
  ]);
  assert.deepEqual(mentions, [true, false, false]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('chat: a mention beeps once for a live message, never for the history', async () => {
  const { page, context, errors } = await open({ before: 'window.__beeps = 0;' });
  await page.evaluate(() => { const real = chBeep; window.chBeep = () => { window.__beeps += 1; real(); }; });
  assert.equal(await page.evaluate(() => window.__beeps), 0);
  const live = { id: 200, room: 'all', steam: '76561198000000003', name: 'Vasya', text: '@Me Myself gg', ts: NOW };
  await page.evaluate((m) => { __backend.emit('c_ev', { e: 'msg', d: m }); __backend.emit('c_ev', { e: 'msg', d: m }); }, live);
  await page.evaluate((m) => __backend.emit('c_ev', { e: 'msg', d: { ...m, id: 201, text: '@Me Myselfish' } }), live);
  assert.equal(await page.evaluate(() => window.__beeps), 1);
  // Listed once, drawn at the end; the other tabs count it as unread.
  assert.equal((await texts(page, '#chMsgs .ch-m .tx')).filter((x) => x === '@Me Myself gg').length, 1);
  await page.evaluate(() => __backend.emit('c_ev', { e: 'msg', d: { id: 300, room: 'ru', steam: '76561198000000003', name: 'Vasya', text: 'привет', ts: 1 } }));
  assert.equal(await page.getAttribute('.ch-tab[data-room=ru]', 'data-n'), '1');
  await page.click('.ch-tab[data-room=ru]');
  assert.equal(await page.getAttribute('.ch-tab[data-room=ru]', 'data-n'), '');
  assert.deepEqual(await texts(page, '#chMsgs .ch-m .tx'), ['привет']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('chat: the feed server merges the three tabs and shows translations', async () => {
  const feed = history().map((m) => ({ ...m, orig: m.text, ru: 'ру ' + m.id, en: m.text }));
  const { page, context, errors } = await open({ msgs: feed });
  assert.equal(await page.evaluate(() => CH.feed), true);
  await page.click('.ch-tab[data-room=ru]');
  const ru = await page.$$eval('#chMsgs .ch-m .tx', (els) => els.map((e) => [e.textContent, e.classList.contains('tr'), e.title]));
  assert.deepEqual(ru[0], ['ру 101', true, 'Original: Anyone for 2v2 tonight?']);
  await page.evaluate(() => __backend.emit('c_ev', { e: 'msg_tr', d: { id: 105, ru: 'Вышли заметки', en: 'Notes are out' } }));
  assert.equal((await texts(page, '#chMsgs .ch-m .tx')).at(-1), 'Вышли заметки');
  await page.evaluate(() => __backend.emit('c_ev', { e: 'msg_del', d: { id: 105 } }));
  assert.equal((await texts(page, '#chMsgs .ch-m .tx')).length, 4);
  assert.deepEqual(errors, []);
  await context.close();
});

test('chat: the send queue retries with one client id, survives a reload, and shows refusals', async () => {
  const { page, context, errors } = await open({ answers: { c_api: communityAnswers.c_api } });
  // The service does not answer: three more tries 2, 5 and 10 s apart, then "Not sent".
  await page.evaluate(() => { window.__C.sayAnswers = Array(4).fill({ __reject: 'network down' }); });
  await page.fill('#chText', 'first try');
  await page.press('#chText', 'Enter');
  assert.equal(await page.inputValue('#chText'), '');
  assert.equal(await page.$$eval('#chMsgs .ch-m.sending', (e) => e.length), 1);
  await page.clock.runFor(2000 + 5000 + 10000 + 100);
  const tries = await said(page);
  assert.equal(tries.length, 4);
  assert.equal(new Set(tries.map((t) => t.cid)).size, 1);
  assert.deepEqual(await texts(page, '#chMsgs .ch-m.failed .ch-fail'), ['Not sent · Retry · Delete']);
  // Retry sends again with the same id; the answer puts the message into the list once.
  await page.click('#chMsgs .ch-fail button[data-retry]');
  await page.clock.runFor(100);
  const all = await said(page);
  assert.equal(all.length, 5);
  assert.equal(all[4].cid, tries[0].cid);
  assert.equal((await texts(page, '#chMsgs .ch-m .tx')).filter((x) => x === 'first try').length, 1);
  assert.equal(await page.$$eval('#chMsgs .ch-m.failed, #chMsgs .ch-m.sending', (e) => e.length), 0);

  // A refusal: the text comes back into the box and the reason is shown.
  await page.evaluate(() => { window.__C.sayAnswers = [{ ok: false, error: 'you are muted for 5 minutes' }]; });
  await page.fill('#chText', 'spam');
  await page.click('#chSend');
  await page.clock.runFor(100);
  assert.equal(await page.inputValue('#chText'), 'spam');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('toast').textContent, document.getElementById('toast').className]), ['you are muted for 5 minutes', 'toast err']);

  // A message on its way when the page reloads is sent again after it, with its old id.
  await page.fill('#chText', '');
  await page.evaluate(() => { window.__C.sayAnswers = [{ ok: false, retry_after: 60000 }]; });
  await page.fill('#chText', 'across the reload');
  await page.press('#chText', 'Enter');
  await page.clock.runFor(100);
  const before = (await said(page)).at(-1);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('chOut')));
  assert.deepEqual(stored.map((o) => [o.text, o.state, o.cid]), [['across the reload', 'sending', before.cid]]);
  await page.reload();
  await page.waitForFunction(() => typeof S !== 'undefined' && S !== null);
  await page.clock.runFor(1000);
  const after = await said(page);
  assert.deepEqual(after.map((s) => [s.text, s.cid]), [['across the reload', before.cid]]);
  assert.equal((await texts(page, '#chMsgs .ch-m .tx')).filter((x) => x === 'across the reload').length, 1);
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('chOut'))), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('chat: at start a stale sent entry is dropped and a sending one goes out', async () => {
  const now = NOW;
  const queue = [
    { cid: 'old1', room: 'all', text: 'eleven minutes ago', ts: now - 660, state: 'sent' },
    { cid: 'fresh1', room: 'all', text: 'still on its way', ts: now - 30, state: 'sending' },
    { cid: 'bad', room: 'all', text: 5, ts: now, state: 'sending' },
  ];
  const { page, context, errors } = await open({ before: `localStorage.setItem('chOut', ${JSON.stringify(JSON.stringify(queue))});` });
  assert.deepEqual((await said(page)).map((s) => s.cid), ['fresh1']);
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('chOut'))), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('sign-in: silent, by the browser with its reasons and errors, cancel, and sign-out', async () => {
  const login = `window.__C.localAnswer = { signed_in: false, no_steam: true };`;
  const answers = {
    c_login_local: () => window.__C.localAnswer,
    c_login: () => new Promise((resolve, reject) => { (window.__logins = window.__logins || []).push({ resolve, reject }); }),
    c_login_cancel: () => { (window.__logins || []).forEach((l) => l.reject('cancelled')); return null; },
  };
  const { page, context, errors } = await open({ me: SIGNED_OUT, before: login, answers });
  // The silent sign-in ran once and found no account: the card offers the local name.
  assert.equal(await page.evaluate(() => __backend.calls.filter((c) => c[1] === 'c_login_local').length), 1);
  assert.equal(await page.textContent('#chIn'), 'Sign in as Local Player');
  assert.equal(await page.isVisible('#chLoginRow'), true);
  assert.equal(await page.isVisible('#chSendRow'), false);

  const cases = [
    { name: 'no Steam here', local: { signed_in: false, no_steam: true }, toast: 'Steam is not running here: signing in through the browser.' },
    { name: 'another computer', local: { signed_in: false, need_browser: true }, toast: 'This Steam account signed in from another computer: confirm once in the browser.' },
    { name: 'local call failed', local: { __reject: 'steam pipe broken' }, toast: 'Sign in with Steam in the browser, then come back here.' },
  ];
  for (const c of cases) {
    await page.evaluate((l) => { window.__C.localAnswer = l; }, c.local);
    await page.click('#chIn');
    await page.clock.runFor(10);
    assert.equal(await page.textContent('#toast'), c.toast, c.name);
    assert.equal(await page.textContent('#meBox .me-note'), 'Waiting for the Steam sign-in in the browser…', c.name);
  }
  // Every press started over: the earlier waits ended as "cancelled", silently.
  await page.evaluate(() => window.__logins.slice(0, -1).forEach((l) => l.reject('cancelled')));
  await page.clock.runFor(10);
  assert.equal(await page.textContent('#toast'), cases.at(-1).toast);
  // The last one fails: the reason is shown.
  await page.evaluate(() => window.__logins.at(-1).reject('the sign-in page timed out'));
  await page.clock.runFor(10);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('toast').textContent, document.getElementById('toast').className]),
    ['Could not sign in. Press “Send logs” in Settings so we can see why. (the sign-in page timed out)', 'toast err']);
  assert.equal(await page.textContent('#meBox .me-note'), 'Sign in with Steam to chat, see your rating and join launcher rooms.');
  // Cancel while waiting.
  await page.evaluate(() => { window.__C.localAnswer = { signed_in: false }; });
  await page.click('#chIn');
  await page.clock.runFor(10);
  await page.click('#chCancel');
  await page.clock.runFor(10);
  assert.equal(await page.$('#chCancel'), null);
  // The browser sign-in succeeds.
  await page.click('#chIn');
  await page.clock.runFor(10);
  await page.evaluate((me) => { window.__C.me = me; window.__logins.at(-1).resolve(me); }, ME);
  await page.clock.runFor(10);
  assert.equal(await page.textContent('#toast'), 'Signed in as Me Myself');
  assert.equal(await page.textContent('#meName'), 'Me Myself');
  assert.equal(await page.textContent('#meBox .me-st'), 'Games: 20 · 65% won');
  assert.equal(await page.isVisible('#chSendRow'), true);
  // Sign-out by hand stops the silent sign-in at the next start.
  await page.click('#chOut');
  await page.clock.runFor(10);
  assert.equal(await page.evaluate(() => localStorage.getItem('chNoAuto')), '1');
  assert.equal(await page.isVisible('#chIn'), true);
  await page.reload();
  await page.waitForFunction(() => typeof S !== 'undefined' && S !== null);
  await page.clock.runFor(1000);
  assert.equal(await page.evaluate(() => __backend.calls.filter((c) => c[1] === 'c_login_local').length), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('sign-in: a session the server forgot signs the page out at the next hello', async () => {
  const { page, context, errors } = await open({ hello: false });
  assert.equal(await page.evaluate(() => CH.me.signed_in), false);
  assert.ok(await page.evaluate(() => __backend.calls.some((c) => c[1] === 'c_logout')));
  assert.equal(await page.isVisible('#chIn'), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('online: groups, total, server minutes, events, folding, and one redraw per burst', async () => {
  // The local clock 10 minutes behind the server's.
  const snap = live(NOW + 600);
  const { page, context, errors } = await open({ snapshot: snap });
  await page.clock.runFor(600);
  assert.equal(await page.textContent('#onTotal'), '8');
  assert.deepEqual(await texts(page, '#onGroups .on-gh > span:first-of-type'), ['Looking for a game', 'In the launcher', 'In a match']);
  assert.deepEqual(await texts(page, '.on-g.launcher .on-u'), ['Lotus', 'Me Myself', 'Mork']);
  assert.equal(await page.textContent('.on-mc .since'), 'Playing · 12 min');
  assert.equal(await page.textContent('.on-mc .map'), 'calderis refinery');
  assert.equal(await page.textContent('.on-wt'), 'Spectators: Kommissar Yarrick');
  assert.deepEqual(await page.$$eval('.on-g.look .race', (e) => e.map((x) => x.getAttribute('title'))), ['Orks', 'Random race']);
  assert.equal(await page.getAttribute('.on-mc .vs + .on-p .race', 'alt'), 'Chaos');

  // A burst of 200 events within 100 ms: one redraw.
  await page.evaluate(() => {
    window.__draws = 0;
    const real = onRender;
    window.onRender = () => { window.__draws += 1; real(); };
    for (let i = 0; i < 200; i++) __backend.emit('c_ev', { e: 'presence', d: { steam: 'p' + (i % 20), group: 'searching', mode: '2v2', race: 'eldar' } });
  });
  await page.clock.runFor(100);
  await page.evaluate(() => __backend.emit('c_ev', { e: 'presence', d: { steam: '76561198000000005', group: 'match' } }));
  await page.clock.runFor(500);
  assert.equal(await page.evaluate(() => window.__draws), 1);
  assert.equal(await page.textContent('.on-g.look .on-gh .n'), '22');
  assert.deepEqual(await texts(page, '.on-g.launcher .on-u'), ['Me Myself', 'Mork']);
  // A match event replaces the match whole; match_end removes it.
  await page.evaluate(() => __backend.emit('c_ev', { e: 'match', d: { id: 'm1', mode: '2v2', map: 'x', state: 'setup', team1: [], team2: [], watchers: [] } }));
  await page.clock.runFor(600);
  assert.equal(await page.textContent('.on-mc .since'), 'Getting ready');
  assert.equal(await page.$('.on-wt'), null);
  await page.evaluate(() => __backend.emit('c_ev', { e: 'match_end', d: { id: 'm1' } }));
  await page.clock.runFor(600);
  assert.equal(await page.$('.on-g.match'), null);
  // Folding keeps the header and count, and survives a reload.
  await page.click('.on-g.look .on-gh');
  assert.equal(await page.$$eval('.on-g.look .on-p', (e) => e.length), 0);
  assert.equal(await page.textContent('.on-g.look .on-gh .n'), '22');
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('onShut'))), ['look']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('online: offline before and after the first snapshot; polling while the stream is down', async () => {
  const { page, context, errors } = await open({ snapshot: null, stream: false });
  await page.clock.runFor(600);
  assert.equal(await page.textContent('#onGroups'), 'No connection to the ladder server, trying again…');
  assert.equal(await page.isVisible('#onLadder'), false);
  const msgsCalls = () => page.evaluate(() => __backend.calls.filter((c) => c[1] === 'c_api').length);
  const n0 = await msgsCalls();
  await page.evaluate((s) => { window.__C.snapshot = s; }, live());
  // 30 s without the stream, then a tick every 5 s: the snapshot every third tick.
  await page.clock.runFor(30000 + 15000 + 600);
  assert.equal(await page.textContent('#onTotal'), '8');
  assert.ok((await msgsCalls()) > n0);
  // The snapshot's host is shown as the ladder link; the stream coming back stops the poll.
  assert.equal(await page.isVisible('#onLadder'), true);
  await page.evaluate(() => __backend.emit('c_stream', { up: true, host: 'https://ladder2.example' }));
  const n1 = await msgsCalls();
  await page.clock.runFor(20000);
  assert.equal(await msgsCalls(), n1);
  await page.click('#onLadder');
  assert.equal(await page.evaluate(() => __backend.calls.filter((c) => c[1] === 'open_url').length), 1);
  // A failed snapshot later keeps the picture with the offline line above it.
  await page.evaluate(() => { window.__C.snapshot = null; ON.err = true; onSoon(); });
  await page.clock.runFor(600);
  assert.equal(await page.textContent('#onGroups .on-stale'), 'No connection to the ladder server, trying again…');
  assert.equal(await page.textContent('#onTotal'), '8');
  assert.deepEqual(errors, []);
  await context.close();
});

test('online: an older server without the live call: the picture from matchmaking and the online list', async () => {
  const mm = {
    searching: [{ steam: '11', name: 'Seeker', rating: 1400, mode: '2v2', race: 'tau', waiting: 30 }, { steam: '13', name: 'Busy', mode: '1v1', race: 'orks' }, { name: 'no id' }],
    matches: [{ id: 7, mode: '1v1', map: '2P_Outer_Reaches', state: 'playing', since: 300,
      team1: [{ steam: '12', name: 'Fighter', race: 'necron' }], team2: [{ steam: '13', name: 'Busy', race: 'eldar' }], watchers: [{ steam: '14', name: 'Viewer' }, { steam: '' }] }],
  };
  const online = [{ steam: '15', name: 'Idle', state: 'game' }, { steam: '11', name: 'Seeker' }, { steam: '14' }, { name: 'nobody' }];
  const { page, context, errors } = await open({ snapshot: null, mm, online });
  await page.clock.runFor(600);
  assert.deepEqual(await texts(page, '.on-g.look .on-u'), ['Seeker']);
  assert.deepEqual(await texts(page, '.on-g.launcher .on-u'), ['Idle']);
  assert.equal(await page.getAttribute('.on-g.launcher .st', 'class'), 'st st-game');
  assert.deepEqual(await texts(page, '.on-mc .on-p .on-u'), ['Fighter', 'Busy']);
  assert.equal(await page.textContent('.on-mc .map'), 'Outer Reaches');
  assert.equal(await page.textContent('.on-mc .since'), 'Playing · 5 min');
  assert.equal(await page.textContent('.on-wt'), 'Spectators: Player');
  assert.equal(await page.textContent('#onTotal'), '5');
  assert.deepEqual(errors, []);
  await context.close();
});

test('player menu: entries by place, encoded addresses on https community hosts only', async () => {
  const { page, context, errors } = await open({ before: 'window.__opened = [];', answers: { open_url: (a) => { window.__opened.push(a.url); return null; } } });
  await page.clock.runFor(600);
  const menu = () => texts(page, '#pop:not(.hidden) .nick-menu');
  await page.click('.on-g.launcher .on-u >> text=Lotus');
  assert.deepEqual(await menu(), ['Mention in the chat', 'Player stats', 'Steam profile']);
  // The same key again closes it; one's own name has no mention.
  await page.click('.on-g.launcher .on-u >> text=Lotus');
  assert.deepEqual(await menu(), []);
  await page.click('.on-g.launcher .on-u >> text=Me Myself');
  assert.deepEqual(await menu(), ['Player stats', 'Steam profile']);
  await page.keyboard.press('Escape');
  // A lobby player without a Steam id, not in the chat: only the stats, found by name.
  await page.evaluate(() => { const b = document.createElement('button'); b.id = 'lobbyP'; b.textContent = 'x'; document.body.append(b); nickBind(b, '', 'Ab & Co/?#', false, true); });
  await page.click('#lobbyP');
  assert.deepEqual(await menu(), ['Player stats']);
  await page.click('#pop .nick-menu');
  // The mention entry puts the name into the chat box.
  await page.click('.on-g.launcher .on-u >> text=Lotus');
  await page.click('#pop .nick-menu >> text=Mention in the chat');
  assert.equal(await page.inputValue('#chText'), '@Lotus ');
  await page.click('.on-g.launcher .on-u >> text=Lotus');
  await page.click('#pop .nick-menu >> text=Steam profile');
  // A host the server pushed, or one that is not https, never becomes a link base.
  await page.evaluate(() => {
    __backend.emit('c_ev', { e: 'online', d: { users: {}, host: 'https://evil.example' } });
    __backend.emit('c_stream', { up: true, host: 'javascript:alert(1)//' });
    __backend.emit('c_stream', { up: true, host: 'http://plain.example' });
  });
  await page.clock.runFor(600);
  await page.click('#lobbyP');
  await page.click('#pop .nick-menu');
  await page.clock.runFor(10);
  assert.deepEqual(await page.evaluate(() => window.__opened), [
    'https://ladder.example/stats/?q=Ab%20%26%20Co%2F%3F%23&lang=en',
    'https://steamcommunity.com/profiles/76561198000000005/',
    'https://ladder.example/stats/?q=Ab%20%26%20Co%2F%3F%23&lang=en',
  ]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('hostile names, texts and avatars show as text and run nothing', async () => {
  const probe = '<img src=x onerror="window.__pwned=1">"\'&amp;<script>window.__pwned=2</script>';
  const evilAvatar = 'https://127.0.0.1:9/a.png) ; background:url(http://127.0.0.1:9/b.png';
  const msgs = [{ id: 1, room: 'all', steam: '1', name: probe, avatar: evilAvatar, text: probe + ' @' + probe, ts: NOW - 10 }];
  const snapshot = { now: NOW, users: { 1: { name: probe, avatar: 'javascript:alert(1)' }, __proto__x: { name: 'p' } }, searching: [{ steam: '1', mode: probe, race: '__proto__' }],
    launcher: [{ steam: '2', state: 'constructor' }], ingame: [{ id: 'x', mode: probe, map: probe, state: 'playing', started: NOW, team1: [{ steam: '1', race: 'toString' }], team2: [], watchers: ['1'], live: probe }] };
  const thread = { messages: [{ id: 1, author: probe, name: probe, ts: NOW, text: probe, images: ['a"><img src=x onerror=alert(1)>.png'] }], img_base: 'https://127.0.0.1:9/img/', uid: 'u&1' };
  const { page, context, errors } = await open({ msgs, snapshot, thread });
  await page.clock.runFor(600);
  await page.click('.ch-tab[data-room=dev]');
  await page.clock.runFor(10);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.textContent('#chMsgs .ch-m .meta b'), probe);
  assert.equal(await page.textContent('#chMsgs .ch-m .tx'), probe + ' @' + probe);
  assert.equal(await page.textContent('#chMsgs .ch-at'), '@' + probe);
  assert.equal(await page.textContent('.on-g.look .on-u'), probe);
  assert.equal(await page.textContent('.on-mc .map'), probe.replace(/_/g, ' '));
  assert.equal(await page.textContent('#fbMsgs .fb-m .tx'), probe);
  assert.equal(await page.getAttribute('#fbMsgs img', 'src'), 'https://127.0.0.1:9/img/a%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E.png?uid=u%261');
  // No element other than the page's own came out of the texts.
  assert.equal(await page.$$eval('#home script, #home img:not(.race):not([src^="https://127.0.0.1:9/img/"])', (e) => e.length), 0);
  assert.deepEqual(errors, []);
  await context.close();
});
