// The rooms view against a scripted back end: the game-lobby cards, the join from the probe to
// "in the lobby" with its questions, cancel and failures, room links, the launcher-room list and a
// room from its creation to the launch; pictures in English and Russian (out/, or screens/ with
// UPDATE_SCREENS=1).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { pageSuite, server, browser, outDir } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { ME, roomsStatus, SIGNED_IN, liveList, CATALOG, LROOM_LIST, lroomView } from '../lib/rooms-fixture.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
pageSuite({ pictures: true });

// The page with the rooms back end: every call is recorded with its arguments in __backend.args.
async function openRooms({ status = {}, signedIn = true, clock = false, setup = {} } = {}) {
  const opened = await openPage(browser, server.url, {
    seed: { status: roomsStatus(status), answers: { c_status: signedIn ? SIGNED_IN : { signed_in: false, configured: true } } }, clock,
  });
  const { page } = opened;
  // Pictures of the community service (and anything else off this machine) fail at once: the
  // tests reach nothing outside, and the page's own icons stand in.
  await page.route((url) => !/^(127\.|localhost$)/.test(url.hostname), (r) => r.abort());
  await page.evaluate(({ lobbies, catalog, list, setup }) => {
    const b = window.__backend;
    b.args = [];
    const record = (name, fn) => (a) => { b.args.push([name, a]); return fn(a); };
    const answers = {
      rooms_live: () => lobbies,
      room_join_probe: () => ({ supported: true, running: false, young: false, games: [], running_kind: '' }),
      room_join: () => ({ started: true }),
      room_join_cancel: () => ({ told: 1 }),
      set_game_mode: (a) => { b.status.game_mode = a.mode; return JSON.parse(JSON.stringify(b.status)); },
      play: () => ({ off: [] }),
      lroom_list: (a) => (a && a.what === 'catalog' ? catalog : { rooms: list }),
      lroom_api: (a) => ({ ok: true }),
      lroom_pings: () => ({ pings: { '10.0.0.1': 40 }, raw: { '10.0.0.1': { ms: 40, got: 40, ok: true, name: 'Poland' } } }),
      lroom_probe: () => ({ running: false, games: [] }),
      lroom_launch: () => ({ started: true }),
      lroom_launch_cancel: () => ({ told: 0 }),
      live_watch_probe: () => ({ running: false, games: [] }),
      live_watch: () => ({ started: true }),
      set_component: () => null,
    };
    for (const [k, v] of Object.entries(answers)) b.answers[k] = record(k, v);
    for (const [k, src] of Object.entries(setup)) b.answers[k] = record(k, (0, eval)('(' + src + ')'));
  }, { lobbies: liveList(), catalog: CATALOG, list: LROOM_LIST, setup: Object.fromEntries(Object.entries(setup).map(([k, f]) => [k, f.toString()])) });
  return opened;
}

const argsOf = (page, name) => page.evaluate((n) => __backend.args.filter((a) => a[0] === n).map((a) => a[1]), name);
const status = (page) => page.evaluate(() => {
  const s = document.getElementById('rjStatus');
  return { text: document.getElementById('rjText').textContent, kind: s.classList.contains('err') ? 'err' : s.classList.contains('ok') ? 'ok' : '', hidden: s.classList.contains('hidden'), cancel: !document.getElementById('rjCancel').classList.contains('hidden') };
});
const modal = (page) => page.evaluate(() => Array.from(document.querySelectorAll('.modal')).map((m) => ({ title: m.querySelector('h3').textContent, lines: Array.from(m.querySelectorAll('p')).map((p) => p.textContent), buttons: Array.from(m.querySelectorAll('button')).map((b) => b.textContent) })));

async function showRooms(page) {
  await page.click('nav .tab[data-view=rooms]');
  await page.waitForSelector('#roomsList .room');
}

test('lobbies: cards show teams, free seats, observers, flags and locks; Join only where a join can work', async () => {
  const { page, context, errors } = await openRooms();
  await showRooms(page);
  const cards = await page.evaluate(() => Array.from(document.querySelectorAll('#roomsList .room')).map((c) => ({
    id: c.dataset.id,
    head: c.querySelector('.rh').textContent.trim(),
    map: c.querySelector('.rmap').textContent,
    teams: Array.from(c.querySelectorAll('.team')).map((t) => Array.from(t.querySelectorAll('.rp')).map((r) => r.textContent.trim())),
    obs: c.querySelector('.robs') ? c.querySelector('.robs').textContent.trim() : null,
    join: !!c.querySelector('.rjoin'),
    foot: c.querySelector('.rfoot') ? c.querySelector('.rfoot').textContent : null,
  })));
  assert.equal(await page.textContent('#roomsN'), '5');
  assert.deepEqual(cards, [
    { id: '52176', head: '2v2TevraEvening 2v2 <b>all welcome</b>', map: 'Vandis Ridge · 3/4', teams: [['🇷🇺 Varro1820', '🇺🇦 Lethe1510'], ['🇽🇽 Grimjaw', 'open']], obs: null, join: true, foot: null },
    { id: '52177', head: '1v1vanillaDuel - no rush', map: 'calderis · 2/2', teams: [['🇩🇪 Sable1510'], ['🇫🇷 Quill1510']], obs: null, join: false, foot: null },
    { id: '52178', head: '3v3Tevra🔒Clan practice', map: 'Argus Wastes · 3/6', teams: [['🇩🇪 Ordo1510', 'open', 'open'], ['?🇸🇪 Nix1510', 'open', 'open']], obs: '🇵🇱 Watcher +2', join: false, foot: 'password' },
    { id: '52179', head: 'other modSome other mod', map: 'strange place', teams: [['🇩🇪 Other1510'], []], obs: null, join: false, foot: null },
    { id: '52180', head: '1v1TevraBalance test', map: 'Angel Forest · 1/2', teams: [['open'], ['open']], obs: '🇩🇪 Tester', join: true, foot: null },
  ]);
  // Markup from the service stays text; picture addresses are https with percent-encoded parts.
  assert.equal(await page.evaluate(() => document.querySelectorAll('#roomsList .rn b').length), 0);
  const pics = await page.evaluate(() => ({
    mini: document.querySelector('#roomsList .room .mmap').dataset.pic,
    hero: String(roomPlayerPic({ race: "a'b", hero: 1 })),
  }));
  assert.equal(pics.mini, 'https://ladder.example/tevra/assets/mini/4p%20vandis%27ridge%29.png');
  assert.equal(pics.hero, '<img class="race" src="https://ladder.example/tevra/assets/heroes/a%27b_1.png" data-fb="https://ladder.example/tevra/assets/races/a%27b.png" alt="">');
  // A host that is not https is not used for pictures: the built-in host is.
  await page.evaluate(() => { __backend.answers.rooms_live = () => ({ host: 'http://evil.example', rooms: [{ id: 1, name: 'x', game: 'tevra', map: '2p_a', minimap: 'm.png', players: [] }] }); RM.host = ''; roomsLoad(); });
  await page.waitForFunction(() => document.getElementById('roomsN').textContent === '1');
  assert.equal(await page.evaluate(() => document.querySelector('#roomsList .mmap').dataset.pic), 'https://ladder.tevra.gg/tevra/assets/m.png');
  // A failed list shows its note; an empty one its rmOwn.
  await page.evaluate(() => { __backend.answers.rooms_live = () => ({ __reject: 'down' }); roomsLoad(); });
  await page.waitForFunction(() => document.getElementById('roomsList').textContent === 'The list is not available right now.');
  await page.evaluate(() => { __backend.answers.rooms_live = () => ({ host: '', rooms: [] }); roomsLoad(); });
  await page.waitForFunction(() => document.getElementById('roomsList').textContent === 'Nobody is setting up a game right now.');
  assert.deepEqual(errors, []);
  await context.close();
});

// Each case: the status and probe before the Join click on a lobby, what the player answers, and
// what the page then shows and sends.
const JOIN_CASES = [
  { name: 'no game: the mode is set, Play starts, the join waits 240 s', room: 52177, free: 1,
    expect: { mode: ['vanilla'], play: 1, join: { id: 52177, name: 'Duel - no rush', wait: 240, leave: false, game: 'vanilla' }, status: { text: 'Starting the game to join Duel - no rush…', kind: '', cancel: true } } },
  { name: 'a fitting game answers: the join goes at once', room: 52176,
    probe: { running: true, young: false, running_kind: 'tevra', games: [{ kind: 'tevra', status: { screen: 'main', room: 0, proto: 2 } }] },
    expect: { mode: [], play: 0, join: { id: 52176, name: 'Evening 2v2 <b>all welcome</b>', wait: 0, leave: false, game: 'tevra' } } },
  { name: 'a young game: the join waits 90 s', room: 52176, probe: { running: true, young: true, games: [] },
    expect: { mode: [], play: 0, join: { id: 52176, name: 'Evening 2v2 <b>all welcome</b>', wait: 90, leave: false, game: 'tevra' }, status: { text: 'Waiting for the game to start…', kind: '', cancel: true } } },
  { name: 'a game without the add-on', room: 52176, probe: { running: true, young: false, games: [] },
    expect: { mode: [], play: 0, join: null, status: { text: 'The game is running without the add-on “Join a lobby from the launcher”. Turn it on in Add-ons and restart the game.', kind: 'err', cancel: false } } },
  { name: 'already in this lobby', room: 52176, probe: { running: true, games: [{ kind: 'tevra', status: { screen: 'lobby', room: 52176, proto: 2 } }] },
    expect: { mode: [], play: 0, join: null, status: { text: 'You are in the lobby Evening 2v2 <b>all welcome</b>', kind: 'ok', cancel: false } } },
  { name: 'in another lobby with an old add-on', room: 52176, probe: { running: true, games: [{ kind: 'tevra', status: { screen: 'lobby', room: 52178, proto: 1 } }] },
    expect: { mode: [], play: 0, join: null, status: { text: 'You are in the lobby “Clan practice”. Going from one lobby to another needs a newer add-on “Join a lobby from the launcher” - for now leave the lobby yourself.', kind: 'err', cancel: false } } },
  { name: 'in another lobby: the question, then leave and join', room: 52176, probe: { running: true, games: [{ kind: 'tevra', status: { screen: 'lobby', room: 52178, proto: 2 } }] },
    answer: 'Leave and join', question: { title: 'Go to another lobby?', lines: ['You are in the lobby “Clan practice” now. Leave it and join “Evening 2v2 <b>all welcome</b>”?'], buttons: ['Leave and join', 'Cancel'] },
    expect: { mode: [], play: 0, join: { id: 52176, name: 'Evening 2v2 <b>all welcome</b>', wait: 0, leave: true, game: 'tevra' } } },
  { name: 'in another lobby: the question, cancelled', room: 52176, probe: { running: true, games: [{ kind: 'tevra', status: { screen: 'lobby', room: 52178, proto: 2 } }] },
    answer: 'Cancel', expect: { mode: [], play: 0, join: null } },
  { name: 'the other game runs: join after it closes', room: 52177, free: 1, probe: { running: true, running_kind: 'tevra', games: [{ kind: 'tevra', status: { screen: 'main', room: 0, proto: 2 } }] },
    answer: 'Join after I close it', question: { title: 'Another game is running', lines: ['This lobby plays vanilla Retribution, but Tevra is running.'], buttons: ['Join after I close it', 'Cancel'] },
    expect: { mode: [], play: 0, join: null, status: { text: 'Close the game - then the launcher starts Vanilla Retribution and joins Duel - no rush.', kind: '', cancel: true } } },
  { name: 'busy searching: no call at all', room: 52176, live: { searching: [{ steam: ME, mode: '1v1' }], ingame: [] },
    expect: { mode: [], play: 0, probe: 0, join: null, status: { text: 'You are searching for a match or playing one: stop the search (or finish the match), then press Join again', kind: 'err', cancel: false } } },
];

for (const c of JOIN_CASES) {
  test(`lobby join: ${c.name}`, async () => {
    const { page, context, errors } = await openRooms({ status: c.status || {} });
    if (c.probe) await page.evaluate((p) => { __backend.answers.room_join_probe = ((f) => (a) => { __backend.args.push(['room_join_probe', a]); return f; })({ supported: true, running: false, young: false, games: [], running_kind: '', ...p }); }, c.probe);
    if (c.live) await page.evaluate((l) => { Object.assign(LIVE, l); }, c.live);
    if (c.free) await page.evaluate(() => { const r = __backend.answers.rooms_live(); r.rooms = r.rooms.map((x) => (x.id === 52177 ? { ...x, free: 1 } : x)); __backend.answers.rooms_live = () => r; });
    await showRooms(page);
    await page.click(`#roomsList .room[data-id="${c.room}"] .rjoin`);
    if (c.answer) {
      await page.waitForSelector('.modal');
      if (c.question) assert.deepEqual(await modal(page), [c.question]);
      await page.click(`.modal button:text-is("${c.answer}")`);
    }
    const e = c.expect;
    if (e.join) await page.waitForFunction(() => __backend.args.some((a) => a[0] === 'room_join'));
    else await page.waitForTimeout(300);
    assert.deepEqual(await argsOf(page, 'room_join'), e.join ? [e.join] : []);
    assert.deepEqual((await argsOf(page, 'set_game_mode')).map((a) => a.mode), e.mode);
    assert.equal((await argsOf(page, 'play')).length, e.play);
    if (e.probe !== undefined) assert.equal((await argsOf(page, 'room_join_probe')).length, e.probe);
    if (e.status) assert.deepEqual(await status(page), { ...e.status, hidden: false });
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test('lobby join: progress events up to the lobby, events of other lobbies ignored, Cancel', async () => {
  const { page, context, errors } = await openRooms();
  await showRooms(page);
  await page.click('#roomsList .room[data-id="52180"] .rjoin').catch(() => {});
  // That room is of another version: the version window offers the switch.
  await page.waitForSelector('.modal');
  assert.deepEqual(await modal(page), [{ title: 'Another Tevra version', lines: ['This game was created on Tevra 3.5.0, and you have Tevra 3.4.0. You cannot join it with another version.'], buttons: ['Update to Tevra 3.5.0', 'Close'] }]);
  await page.click('.modal button:text-is("Close")');
  await page.click('#roomsList .room[data-id="52176"] .rjoin');
  await page.waitForFunction(() => __backend.args.some((a) => a[0] === 'room_join'));
  const steps = [
    [{ ev: 'waiting_game', room: 52176 }, 'Waiting for the game to start…'],
    [{ ev: 'accepted', room: 52176 }, 'The game took the request: Evening 2v2 <b>all welcome</b>'],
    [{ ev: 'joining', room: 99 }, 'The game took the request: Evening 2v2 <b>all welcome</b>'],
    [{ ev: 'walking' }, 'The game is going to its main menu…'],
    [{ ev: 'joining', room: 52176, pid: 4 }, 'Connecting to Evening 2v2 <b>all welcome</b>…'],
    [{ ev: 'status', room: 52176 }, 'Connecting to Evening 2v2 <b>all welcome</b>…'],
  ];
  for (const [ev, text] of steps) {
    await page.evaluate((e) => __backend.emit('room_join', e), ev);
    assert.deepEqual(await status(page), { text, kind: '', hidden: false, cancel: true }, JSON.stringify(ev));
  }
  await page.evaluate(() => __backend.emit('room_join', { ev: 'in_lobby', room: 52176 }));
  assert.deepEqual(await status(page), { text: 'You are in the lobby Evening 2v2 <b>all welcome</b>', kind: 'ok', hidden: false, cancel: false });
  // Signed out, the player's own join marks the lobby as his.
  await page.evaluate(() => { CH.me = { signed_in: false }; roomsLoad(); });
  await page.waitForSelector('#roomsList .room[data-id="52176"] .tag.here');
  await page.click('#roomsList .room[data-id="52180"] .rjoin').catch(() => {});
  await page.click('.modal button:text-is("Close")');
  await page.evaluate(() => { RJ.room = '52176'; rjShow('x', '', true); });
  await page.click('#rjCancel');
  assert.deepEqual(await status(page), { text: 'Join cancelled', kind: 'ok', hidden: false, cancel: false });
  assert.equal((await argsOf(page, 'room_join_cancel')).length, 1);
  assert.deepEqual(errors, []);
  await context.close();
});

// Failure events: the status line, and the error window except for a cancel.
const FAIL_CASES = [
  { reason: 'full', text: 'Could not join Evening 2v2 <b>all welcome</b>: the lobby is full', kind: 'err', window: ['Could not join Evening 2v2 <b>all welcome</b>: the lobby is full'] },
  { reason: 'timeout', relay: true, text: 'Could not join Evening 2v2 <b>all welcome</b>: the lobby did not answer If it happens again, try once with «Relay» off in Add-ons.', kind: 'err', window: ['Could not join Evening 2v2 <b>all welcome</b>: the lobby did not answer', 'If it happens again, try once with «Relay» off in Add-ons.'] },
  { reason: 'cancelled', text: 'Could not join Evening 2v2 <b>all welcome</b>: cancelled', kind: 'ok', window: null },
  { reason: 'strange_word', gameText: '<i>boom</i>', text: 'Could not join Evening 2v2 <b>all welcome</b>: the game could not join (<i>boom</i>)', kind: 'err', window: ['Could not join Evening 2v2 <b>all welcome</b>: the game could not join (<i>boom</i>)'] },
  { reason: 'constructor', text: 'Could not join Evening 2v2 <b>all welcome</b>: the game could not join', kind: 'err', window: ['Could not join Evening 2v2 <b>all welcome</b>: the game could not join'] },
  { reason: 'no_pipe', text: 'The game is running without the add-on “Join a lobby from the launcher”. Turn it on in Add-ons and restart the game.', kind: 'err', window: ['The game is running without the add-on “Join a lobby from the launcher”. Turn it on in Add-ons and restart the game.'] },
];

test('lobby join: each failure reason', async () => {
  const { page, context, errors } = await openRooms();
  await showRooms(page);
  await page.click('#roomsList .room[data-id="52176"] .rjoin');
  await page.waitForFunction(() => __backend.args.some((a) => a[0] === 'room_join'));
  for (const c of FAIL_CASES) {
    await page.evaluate((e) => { document.querySelectorAll('.modal').forEach((m) => m.remove()); RJ_MODAL = null; __backend.emit('room_join', e); },
      { ev: 'failed', room: 52176, reason: c.reason, text: c.gameText || '' });
    assert.deepEqual(await status(page), { text: c.text, kind: c.kind, hidden: false, cancel: false }, c.reason);
    const win = await modal(page);
    assert.deepEqual(win.length ? win[0].lines : null, c.window, c.reason);
  }
  // wrong_game asks the other-game question for the lobby of the join.
  await page.evaluate(() => { document.querySelectorAll('.modal').forEach((m) => m.remove()); __backend.emit('room_join', { ev: 'failed', room: 52176, reason: 'wrong_game' }); });
  assert.equal((await modal(page))[0].title, 'Another game is running');
  assert.deepEqual(errors, []);
  await context.close();
});

test('lobby join: a deferred join runs 1.5 s after the other game closed', async () => {
  const { page, context, errors } = await openRooms({ clock: true });
  await page.evaluate(() => { __backend.answers.room_join_probe = () => ({ running: true, running_kind: 'tevra', games: [{ kind: 'tevra', status: { screen: 'main', room: 0, proto: 2 } }] }); });
  await page.click('nav .tab[data-view=rooms]');
  await page.clock.runFor(100);
  await page.waitForSelector('#roomsList .room');
  await page.evaluate(() => { const r = __backend.answers.rooms_live(); r.rooms = r.rooms.map((x) => (x.id === 52177 ? { ...x, free: 1 } : x)); __backend.answers.rooms_live = () => r; roomsLoad(); });
  await page.clock.runFor(100);
  await page.click('#roomsList .room[data-id="52177"] .rjoin');
  await page.click('.modal button:text-is("Join after I close it")');
  await page.evaluate(() => { __backend.answers.room_join_probe = () => ({ running: false, games: [] }); __backend.emit('game_running', false); });
  await page.clock.runFor(1400);
  assert.deepEqual(await argsOf(page, 'room_join'), []);
  await page.clock.runFor(200);
  await page.waitForFunction(() => __backend.args.some((a) => a[0] === 'room_join'));
  assert.deepEqual(await argsOf(page, 'room_join'), [{ id: 52177, name: 'Duel - no rush', wait: 240, leave: false, game: 'vanilla' }]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('room links: a question before the game starts, a too large id shows the failure, a vanilla link without the list', async () => {
  const { page, context, errors } = await openRooms();
  // The link names no game: the list decides; nothing starts before the player says yes.
  await page.evaluate(() => { __backend.answers.room_link_take = () => ({ id: '52176', name: 'Evening', game: '' }); roomLink(); });
  await page.waitForSelector('.modal');
  assert.deepEqual(await modal(page), [{ title: 'Join a lobby from a link', lines: ['Join lobby “Evening”? This starts the game.'], buttons: ['Start and join', 'Cancel'] }]);
  assert.equal(await page.evaluate(() => document.getElementById('rooms').classList.contains('hidden')), false);
  await page.click('.modal button:text-is("Cancel")');
  await page.waitForTimeout(200);
  assert.deepEqual([(await argsOf(page, 'play')).length, (await argsOf(page, 'set_game_mode')).length, (await argsOf(page, 'room_join')).length], [0, 0, 0]);
  // Vanilla from the link itself, a lobby the list does not hold: the mode changes only after yes.
  await page.evaluate(() => { __backend.answers.room_link_take = () => ({ id: '777', name: 'Plain', game: 'vanilla' }); roomLink(); });
  await page.waitForSelector('.modal');
  await page.click('.modal button:text-is("Start and join")');
  await page.waitForFunction(() => __backend.args.some((a) => a[0] === 'room_join'));
  assert.deepEqual(await argsOf(page, 'room_join'), [{ id: 777, name: 'Plain', wait: 240, leave: false, game: 'vanilla' }]);
  assert.deepEqual((await argsOf(page, 'set_game_mode')).map((a) => a.mode), ['vanilla']);
  // Above 2^53 - 1 the number cannot be carried exactly: the failure shows, nothing is sent.
  await page.evaluate(() => { __backend.answers.room_link_take = () => ({ id: '18446744073709551615', name: 'Big', game: 'tevra' }); roomLink(); });
  await page.waitForFunction(() => document.getElementById('rjText').textContent.includes('18446744073709551615'));
  assert.deepEqual(await status(page), { text: 'This lobby number cannot be joined from the launcher: 18446744073709551615', kind: 'err', hidden: false, cancel: false });
  assert.equal((await argsOf(page, 'room_join')).length, 1);
  // With the lobby-join add-on off a link says how to turn it on.
  await page.evaluate(() => { S.components = S.components.map((c) => (c.id === 'roomjoin' ? { ...c, enabled: false } : c)); __backend.answers.room_link_take = () => ({ id: '5', name: 'Off', game: 'tevra' }); roomLink(); });
  await page.waitForFunction(() => document.getElementById('rjText').textContent.startsWith('To join'));
  assert.equal((await status(page)).text, 'To join from a link, turn on the add-on “Join a lobby from the launcher” in Add-ons, then click the link again.');
  assert.deepEqual(errors, []);
  await context.close();
});

test('watch: the add-on question, the call and the failure with an unknown reason', async () => {
  const { page, context, errors } = await openRooms({ status: { components: roomsStatus().components.map((c) => (c.id === 'livereplay' ? { ...c, enabled: false } : c)) } });
  await page.evaluate(() => { Object.assign(LIVE, { host: 'https://ladder.example', searching: [], ingame: [] }); liveWatch('m-5', 'tevra'); });
  await page.waitForSelector('.modal');
  assert.deepEqual((await modal(page))[0].buttons, ['Turn it on and watch', 'Cancel']);
  await page.click('.modal button:text-is("Turn it on and watch")');
  await page.waitForFunction(() => __backend.args.some((a) => a[0] === 'live_watch'));
  assert.deepEqual(await argsOf(page, 'set_component'), [{ id: 'livereplay', on: true }]);
  assert.deepEqual(await argsOf(page, 'live_watch'), [{ id: 'm-5', game: 'tevra', base: 'https://ladder.example', wait: 240 }]);
  await page.evaluate(() => __backend.emit('live_watch', { ev: 'failed', match: 'm-5', reason: '<b>odd</b>' }));
  assert.deepEqual((await modal(page))[0].lines, ['Could not open the match: <b>odd</b>']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('launcher rooms: signed out, the list, joining, and a room view through the stream', async () => {
  const { page, context, errors } = await openRooms({ signedIn: false });
  await page.click('nav .tab[data-view=rooms]');
  await page.waitForFunction(() => document.getElementById('lrList').textContent.includes('Sign in with Steam'));
  assert.equal(await page.evaluate(() => document.getElementById('lrCreate').classList.contains('hidden')), true);
  await page.evaluate((me) => { CH.me = me; lrLoad(); }, SIGNED_IN);
  await page.waitForSelector('#lrList .lr-card');
  const list = await page.evaluate(() => Array.from(document.querySelectorAll('#lrList .lr-card')).map((c) => [c.querySelector('.rh').textContent.trim(), c.querySelector('.rmap').textContent, c.querySelector('.lr-names').textContent]));
  assert.deepEqual(list, [
    ['2v2Tevra 3.4.0Kastor: 2v2Join', 'Vandis Ridge · 3/4', 'Kastor, Varro, Lethe'],
    ['1v1vanillaLate night duelfull', 'Calderis Refinery · 2/2', 'Sable, Quill'],
    ['1v1Tevra 3.4.0Ranked warm-upplaying', '2p_angel_forest · 2/2', 'Ordo, Nix'],
  ]);
  assert.equal(await page.textContent('#lrN'), '3');
  // Join: the answer carries the room, which opens the room box and hides the lobbies.
  await page.evaluate((v) => { __backend.answers.lroom_api = (a) => { __backend.args.push(['lroom_api', a]); return a.verb === 'join' ? { ok: true, room: v } : { ok: true, seq: v.seq }; }; }, lroomView());
  await page.click('#lrList .lr-join');
  await page.waitForSelector('#lrRoom .lr-head');
  assert.deepEqual((await argsOf(page, 'lroom_api')).filter((a) => a.verb === 'join'), [{ verb: 'join', body: { id: 'r7' } }]);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.rooms-relic')).display), 'none');
  const room = await page.evaluate(() => ({
    slots: Array.from(document.querySelectorAll('#lrRoom .lr-slot')).map((s) => s.textContent.replace(/\s+/g, ' ').trim()),
    net: Array.from(document.querySelectorAll('#lrRoom .lr-net tr')).map((r) => Array.from(r.children).map((c) => c.textContent)),
    pick: document.querySelector('#lrRoom .lr-pick').textContent,
    bar: document.querySelector('#lrRoom .lr-bar').textContent,
    opts: Array.from(document.querySelectorAll('#lrRoom .lr-opt')).map((o) => o.querySelector('span').textContent),
  }));
  assert.deepEqual(room.slots, [
    'Kastor ♛ Space Marines · Apothecaryready',
    'Varro spoiled a start ×2 ?Eldar · Random heronot ready×',
    'Lethe Orks · Warbosslauncher closed×',
    'Open slotTake this slot',
  ]);
  assert.deepEqual(room.net, [
    ['', 'Poland', 'Germany', 'Moscow', 'moscow-sorvik'],
    ['Kastor', '41 ms', '35 ms', '62 ms', '80 ms*'],
    ['Varro', '↪ 77 ms', '48 ms', '—', '—'],
    ['Lethe', '…', '…', '…', '…'],
  ]);
  assert.equal(room.pick, 'The match will play on: Germany (the worst delay 48 ms)');
  assert.equal(room.bar, 'Varro is not ready - the countdown stopped.Not ready');
  assert.deepEqual(room.opts, ['Victory condition', 'Victory points', 'Starting locations', 'Starting resources']);
  // An older view does not replace the room; a newer one does.
  await page.evaluate((v) => __backend.emit('c_ev', { e: 'lroom', d: { ...v, seq: 4, name: 'Old name' } }), lroomView());
  assert.equal(await page.inputValue('#lrNameIn'), 'Kastor: 2v2');
  await page.evaluate((v) => __backend.emit('c_ev', { e: 'lroom', d: { ...v, seq: 6, name: 'New name', opts: { ...v.opts, win: 'annihilate' } } }), lroomView());
  assert.equal(await page.inputValue('#lrNameIn'), 'New name');
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('#lrRoom .lr-opt > span')).map((s) => s.textContent)), ['Victory condition', 'Starting locations', 'Starting resources']);
  // Kicked: the room closes with the toast, the lobbies come back.
  await page.evaluate(() => __backend.emit('c_ev', { e: 'lroom_kicked', d: { id: 'r7' } }));
  assert.equal(await page.textContent('#toast'), 'You were removed from this room - wait a bit.');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.rooms-relic')).display), 'flex');
  assert.deepEqual(errors, []);
  await context.close();
});

test('launcher room: the controls send their calls; refusals toast their text or the code', async () => {
  const { page, context, errors } = await openRooms();
  await page.evaluate(() => { __backend.answers.lroom_api = (a) => { __backend.args.push(['lroom_api', a]); return a.verb === 'kick' ? { ok: false, error: 'owner' } : a.verb === 'seat' ? { ok: false, error: 'weird_code' } : { ok: true }; }; });
  await page.click('nav .tab[data-view=rooms]');
  await page.evaluate((v) => __backend.emit('c_ev', { e: 'lroom', d: v }), lroomView());
  await page.waitForSelector('#lrRoom .lr-head');
  await page.waitForFunction(() => LR.cat.tevra);
  const sent = async (fn) => { await page.evaluate(() => { __backend.args = []; }); await fn(); await page.waitForTimeout(100); return (await argsOf(page, 'lroom_api')).filter((a) => !['here', 'pings', 'get'].includes(a.verb)); };
  assert.deepEqual(await sent(() => page.click('#lrReadyBtn')), [{ verb: 'ready', body: { on: false } }]);
  assert.deepEqual(await sent(() => page.selectOption('#lrRace', 'eldar')), [{ verb: 'army', body: { race: 'eldar', hero: -1 } }]);
  assert.deepEqual(await sent(() => page.click('#lrRoom .lr-hero[data-hero="2"]')), [{ verb: 'army', body: { race: 'space_marines', hero: 2 } }]);
  assert.deepEqual(await sent(() => page.click('#lrRoom .lr-kick')), [{ verb: 'kick', body: { steam: '7656001' } }]);
  assert.equal(await page.textContent('#toast'), 'Only the room owner can change that.');
  assert.deepEqual(await sent(() => page.click('#lrRoom .lr-sit')), [{ verb: 'seat', body: { slot: 3 } }]);
  assert.equal(await page.textContent('#toast'), 'weird_code');
  assert.deepEqual(await sent(() => page.selectOption('#lrRoom .lr-opt-sel[data-opt=vp]', '1000')), [{ verb: 'conf', body: { opts: { vp: 1000 } } }]);
  assert.deepEqual(await sent(() => page.selectOption('#lrModeSel', '3v3')), [{ verb: 'conf', body: { mode: '3v3' } }]);
  assert.deepEqual(await sent(async () => { await page.fill('#lrNameIn', '  Evening  '); await page.press('#lrNameIn', 'Enter'); }), [{ verb: 'conf', body: { name: 'Evening' } }]);
  // The map chooser: filter keeps focus, a tick adds to the ticked maps, Done sends them.
  await page.click('#lrMapsBtn');
  await page.fill('#lrMapsFind', 'asc');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'lrMapsFind');
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('.lr-maps-list label')).map((l) => l.textContent.trim())), ['Ascension Cathedral']);
  await page.check('.lr-maps-list input[data-key="4p_ascension"]');
  assert.deepEqual(await sent(() => page.click('#lrMapsDone')), [{ verb: 'conf', body: { maps: ['4p_vandis_ridge', '4p_scar', '4p_ascension'] } }]);
  // Leave: the room closes at once, then leave and the withdrawal of any start.
  assert.deepEqual(await sent(() => page.click('#lrLeaveBtn')), [{ verb: 'leave', body: { id: 'r7' } }]);
  assert.deepEqual(await argsOf(page, 'lroom_launch_cancel'), [{ room: 'r7' }]);
  assert.equal(await page.evaluate(() => document.getElementById('lrRoom').classList.contains('hidden')), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('launcher room: countdown, launch once per start, withdrawal when the start is off', async () => {
  const { page, context, errors } = await openRooms({ clock: true });
  await page.evaluate(() => { __backend.answers.lroom_api = (a) => { __backend.args.push(['lroom_api', a]); return a.verb === 'ticket' ? { ok: true, ticket: { room: 'r7', game: 'tevra', ttl: 120 } } : { ok: true }; }; });
  await page.click('nav .tab[data-view=rooms]');
  const now = await page.evaluate(() => Date.now());
  await page.evaluate(({ v, now }) => __backend.emit('c_ev', { e: 'lroom', d: { ...v, state: 'countdown', now, cd_end: now + 7500 } }), { v: lroomView(), now });
  await page.waitForSelector('#lrCdN');
  await page.clock.runFor(1000);
  assert.equal(await page.textContent('#lrRoom .lr-cd'), 'All ready - the game starts in 7 sPress Not ready to stop it.');
  await page.clock.runFor(3000);
  assert.equal(await page.textContent('#lrCdN'), '4');
  const launching = { state: 'launching', seq: 7, launch: { t: 1001, map: '4p_scar', map_name: 'The Scar' } };
  await page.evaluate(({ v, l }) => { __backend.emit('c_ev', { e: 'lroom', d: { ...v, ...l } }); __backend.emit('c_ev', { e: 'lroom', d: { ...v, ...l, seq: 8 } }); }, { v: lroomView(), l: launching });
  await page.clock.runFor(100);
  await page.waitForFunction(() => __backend.args.some((a) => a[0] === 'lroom_launch'));
  assert.deepEqual(await argsOf(page, 'lroom_launch'), [{ ticket: { room: 'r7', game: 'tevra', ttl: 120 }, wait: 240 }]);
  assert.equal((await argsOf(page, 'play')).length, 1);
  assert.equal(await page.textContent('#lrRoom .lr-mapname'), 'The match map: The Scar');
  await page.evaluate(() => __backend.emit('lroom_game', { ev: 'failed', reason: 'walk_timeout' }));
  assert.equal(await page.textContent('#lrRoom .lr-msg'), 'Starting the games… failed: Find a Game did not open');
  await page.evaluate((v) => __backend.emit('c_ev', { e: 'lroom', d: { ...v, seq: 9, note: { k: 'match', who: ['Varro'], why: '<b>x</b>' } } }), lroomView());
  await page.clock.runFor(100);
  assert.deepEqual(await argsOf(page, 'lroom_launch_cancel'), [{ room: 'r7' }]);
  assert.equal(await page.textContent('#lrRoom .lr-msg'), 'The match did not come together (<b>x</b>): Varro - the start is off.');
  assert.equal((await argsOf(page, 'lroom_launch')).length, 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test('launcher room: delays measured on entry with the chain flag compared part by part; here with the stream down fetches the room', async () => {
  const comps = roomsStatus().components.map((c) => (c.id === 'automatch' ? { ...c, latest: 'automatch-0.100', installed: 'automatch-0.100' } : c));
  const { page, context, errors } = await openRooms({ status: { components: comps }, clock: true });
  await page.click('nav .tab[data-view=rooms]');
  await page.evaluate((v) => { window.STREAM = { up: false }; __backend.emit('c_ev', { e: 'lroom', d: v }); }, lroomView());
  await page.clock.runFor(1100);
  await page.waitForFunction(() => __backend.args.some((a) => a[0] === 'lroom_api' && a[1].verb === 'pings'));
  const calls = await argsOf(page, 'lroom_api');
  assert.deepEqual(calls.find((a) => a.verb === 'pings').body, { pings: { '10.0.0.1': 40 }, raw: { '10.0.0.1': { ms: 40, got: 40, ok: true, name: 'Poland' } }, chain: true });
  assert.ok(calls.some((a) => a.verb === 'here'));
  assert.ok(calls.some((a) => a.verb === 'get'), 'the stream is down: the room is fetched');
  assert.deepEqual(errors, []);
  await context.close();
});

test('launcher room: create picks a 1v1 map, or an empty key without one', async () => {
  const { page, context, errors } = await openRooms();
  await page.click('nav .tab[data-view=rooms]');
  await page.click('#lrCreate');
  await page.waitForFunction(() => __backend.args.some((a) => a[0] === 'lroom_api' && a[1].verb === 'create'));
  const body = (await argsOf(page, 'lroom_api')).find((a) => a.verb === 'create').body;
  assert.ok(['2p_angel_forest', '2p_calderis'].includes(body.map));
  assert.deepEqual({ ...body, map: '' }, { game: 'tevra', ver: '3.4.0', mode: '1v1', map: '', name: 'Kastor: 1v1' });
  await page.evaluate(() => { LR.cat = { tevra: { maps: {} } }; __backend.args = []; });
  await page.click('#lrCreate');
  await page.waitForFunction(() => __backend.args.some((a) => a[0] === 'lroom_api' && a[1].verb === 'create'));
  assert.equal((await argsOf(page, 'lroom_api')).find((a) => a.verb === 'create').body.map, '');
  assert.deepEqual(errors, []);
  await context.close();
});

for (const lang of ['en', 'ru']) {
  test(`rooms view pictures at 1120x700 (${lang})`, async () => {
    const { page, context, errors } = await openRooms({ status: { lang } });
    await showRooms(page);
    await page.evaluate(() => document.fonts.ready);
    const fits = () => page.evaluate(() => document.documentElement.scrollWidth <= innerWidth && document.documentElement.scrollHeight <= innerHeight);
    assert.ok(await fits());
    await page.screenshot({ path: path.join(outDir, `rooms-list-${lang}-1120x700.png`) });
    await page.evaluate(() => rjShow(t('rjJoining', { name: 'Evening 2v2' }), '', true));
    await page.screenshot({ path: path.join(outDir, `rooms-join-${lang}-1120x700.png`) });
    await page.evaluate((v) => __backend.emit('c_ev', { e: 'lroom', d: v }), lroomView());
    await page.waitForSelector('#lrRoom .lr-head');
    await page.waitForFunction(() => LR.cat.tevra);
    await page.waitForTimeout(300);
    assert.ok(await fits());
    await page.screenshot({ path: path.join(outDir, `lroom-${lang}-1120x700.png`) });
    const nodes = await page.evaluate(() => Array.from(document.querySelectorAll('#lrRoom .lr-net th')).map((th) => th.textContent));
    assert.deepEqual(nodes, lang === 'ru' ? ['', 'Польша', 'Германия', 'Москва', 'Москва 2'] : ['', 'Poland', 'Germany', 'Moscow', 'moscow-sorvik']);
    await page.evaluate((v) => __backend.emit('c_ev', { e: 'lroom', d: { ...v, seq: 9, state: 'countdown', cd_end: v.now + 8000 } }), lroomView());
    await page.evaluate(() => { document.getElementById('lrRoom').scrollTop = 1e6; });
    await page.screenshot({ path: path.join(outDir, `lroom-countdown-${lang}-1120x700.png`) });
    // No text key is left showing anywhere in the view.
    const keys = await page.evaluate(() => document.getElementById('rooms').innerText.match(/\b(lr|rj|rooms|g|n|e|gf|opt|win|res|start|race)_?[A-Z][A-Za-z]+\b|\b(g|n|e|gf|opt|win|res|start|race)_[a-z_]+\b/g));
    assert.equal(keys, null);
    assert.deepEqual(errors, []);
    await context.close();
  });
}

// Spanish, French and German are only checked to fit: the room list and the room box stay inside
// the window with no text running out of its box, in the lobby (with the longest room note), in
// the countdown and while launching with the longest failure reason. Their pictures go to out/ only.
for (const lang of ['es', 'fr', 'de']) {
  test(`launcher rooms fit the window at 1120x700 (${lang})`, async () => {
    const { page, context, errors } = await openRooms({ status: { lang } });
    await showRooms(page);
    await page.waitForSelector('#lrList .lr-card');
    await page.evaluate(() => document.fonts.ready);
    const fits = (sel) => page.evaluate((s) => {
      const box = document.querySelector(s).getBoundingClientRect();
      const over = Array.from(document.querySelectorAll(s + ' *')).filter((el) => el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX === 'visible' && el.clientWidth > 0 && !['svg', 'img'].includes(el.tagName.toLowerCase()));
      const page = document.documentElement.scrollWidth <= innerWidth && document.documentElement.scrollHeight <= innerHeight;
      return { page, inside: box.left >= 0 && box.right <= innerWidth, over: over.map((e) => e.className || e.tagName) };
    }, sel);
    const ok = { page: true, inside: true, over: [] };
    const shot = (name) => page.screenshot({ path: path.join(here, '..', 'out', `${name}-${lang}-1120x700.png`) });
    assert.deepEqual(await fits('#lrList'), ok);
    await shot('rooms-list');
    const room = (extra) => page.evaluate((v) => __backend.emit('c_ev', { e: 'lroom', d: v }), lroomView(extra));
    await room({ note: { k: 'race', who: ['Varro'], why: 'imperial_guard', secs: null } });
    await page.waitForSelector('#lrRoom .lr-head');
    await page.waitForFunction(() => LR.cat.tevra);
    await page.waitForTimeout(300);
    assert.deepEqual(await fits('#lrRoom'), ok);
    await shot('lroom');
    await room({ seq: 9, state: 'countdown', cd_end: Date.now() + 8000 });
    await page.evaluate(() => { document.getElementById('lrRoom').scrollTop = 1e6; });
    assert.deepEqual(await fits('#lrRoom'), ok);
    await shot('lroom-countdown');
    await room({ seq: 10, state: 'launching' });
    await page.evaluate(() => { LR.gameEv = { ev: 'failed', reason: 'no_pipe' }; lrRender(true); document.getElementById('lrRoom').scrollTop = 1e6; });
    assert.deepEqual(await fits('#lrRoom'), ok);
    await shot('lroom-launching');
    // Every text the view shows is in the language: no key, and no English fall-back of this view.
    const shown = await page.evaluate(() => document.getElementById('rooms').innerText);
    assert.equal(shown.match(/\b(lr|g|n|e|gf|opt|win|res|start|race)_?[A-Z][A-Za-z]+\b|\b(g|n|e|gf|opt|win|res|start|race)_[a-z_]+\b/g), null);
    assert.deepEqual(await page.evaluate(() => Object.keys(T.en).filter((k) => /^(lr|g_|n_|e_|gf_|opt_|win_|start_|res_|onRooms)/.test(k) && !T[lang][k])), []);
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test('launcher room: a 3v3 room seats 0-2 as team 1 and 3-5 as team 2; a guest sees values, not pickers', async () => {
  const { page, context, errors } = await openRooms();
  await page.click('nav .tab[data-view=rooms]');
  const v = lroomView();
  const slots = [v.slots[1], v.slots[0], null, v.slots[2], null, null];
  await page.evaluate((d) => __backend.emit('c_ev', { e: 'lroom', d }), { ...v, owner: '7656001', mode: '3v3', size: 3, slots });
  await page.waitForSelector('#lrRoom .lr-team');
  const teams = await page.evaluate(() => Array.from(document.querySelectorAll('#lrRoom .lr-team')).map((t) => Array.from(t.querySelectorAll('.lr-slot')).map((s) => (s.querySelector('.nm') ? s.querySelector('.nm').textContent : '-'))));
  assert.deepEqual(teams, [['Varro', 'Kastor', '-'], ['Lethe', '-', '-']]);
  assert.equal(await page.textContent('#lrRoom .lr-teams > .note'), "The host sits first in his team; the others take their seats in the room's order.");
  const guest = await page.evaluate(() => ({ name: !!document.getElementById('lrNameIn'), mode: !!document.getElementById('lrModeSel'), kick: document.querySelectorAll('.lr-kick').length, opts: Array.from(document.querySelectorAll('.lr-opt b')).map((b) => b.textContent), maps: !!document.getElementById('lrMapsBtn') }));
  assert.deepEqual(guest, { name: false, mode: false, kick: 0, opts: ['Victory Point Control', '500', 'Fixed', 'Standard'], maps: false });
  assert.deepEqual(errors, []);
  await context.close();
});

test('lobby join: the list is not believed for 40 s about a lobby the game says the player left', async () => {
  const { page, context, errors } = await openRooms({ clock: true });
  await page.evaluate((me) => {
    const r = __backend.answers.rooms_live();
    r.rooms = r.rooms.map((x) => (x.id === 52178 ? { ...x, players: x.players.concat([{ steam: me, name: 'Kastor', race: 'orks', team: 1 }]) } : x));
    __backend.answers.rooms_live = () => r;
    __backend.answers.room_join_probe = () => ({ running: true, games: [{ kind: 'tevra', status: { screen: 'main', room: 0, proto: 2 } }] });
  }, ME);
  await page.click('nav .tab[data-view=rooms]');
  await page.clock.runFor(100);
  await page.waitForSelector('#roomsList .room[data-id="52178"] .tag.here');
  await page.click('#roomsList .room[data-id="52176"] .rjoin');
  await page.waitForFunction(() => __backend.args.some((a) => a[0] === 'room_join'));
  const here = () => page.evaluate(() => roomsLoad().then(() => !!document.querySelector('#roomsList .room[data-id="52178"] .tag.here')));
  await page.clock.runFor(100);
  assert.equal(await here(), false);
  await page.clock.runFor(39000);
  assert.equal(await here(), false);
  await page.clock.runFor(1500);
  assert.equal(await here(), true);
  assert.deepEqual(errors, []);
  await context.close();
});
