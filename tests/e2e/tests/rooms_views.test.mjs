// The rooms view against a scripted back end: room links, the watch, the launcher-room list and a
// room from its creation to the launch; pictures in English and Russian (out/, or screens/ with
// UPDATE_SCREENS=1). The game-lobby cards and joins are in rooms_lobbies_views.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { pageSuite, outDir } from '../lib/page-suite.mjs';
import { roomsStatus, SIGNED_IN, lroomView } from '../lib/rooms-fixture.mjs';
import { openRooms, argsOf, status, modal, showRooms } from '../lib/rooms-page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
pageSuite({ pictures: true });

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
