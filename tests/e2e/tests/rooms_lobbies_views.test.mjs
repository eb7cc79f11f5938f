// The game-lobby cards of the rooms view against a scripted back end, and the join from the probe
// to "in the lobby" with its questions, cancel and failures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from '../lib/page-suite.mjs';
import { ME } from '../lib/rooms-fixture.mjs';
import { openRooms, argsOf, status, modal, showRooms } from '../lib/rooms-page.mjs';

pageSuite();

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
