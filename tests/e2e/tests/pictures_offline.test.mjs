// Pictures of the community service when their host cannot be reached, and the page without a
// connection: each picture is asked once however often the lists are redrawn, a placeholder stands
// where one did not load; the news, the chat and a room link say what is wrong instead of
// "Connecting…", "Quiet here" or a join that cannot start. Against a scripted back end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, server, browser } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { roomsStatus, SIGNED_IN, LOBBIES, LROOM_LIST } from '../lib/rooms-fixture.mjs';
import { communityAnswers, communityBefore } from '../lib/community-fixture.mjs';

pageSuite();

const BUILT_IN = 'https://ladder.tevra.gg/';

test('lobby and room pictures: each asked once from an unreachable host, placeholders where none loaded', async () => {
  // The list names no https host: the pictures come from the built-in one, which does not answer.
  const lobbies = { host: 'http://127.0.0.1:9', rooms: LOBBIES };
  const { page, context, errors } = await openPage(browser, server.url, {
    seed: { status: roomsStatus(), answers: { c_status: SIGNED_IN, rooms_live: lobbies, lroom_list: { rooms: LROOM_LIST }, lroom_api: { ok: false, error: 'no_room' } } },
  });
  const asked = new Map();
  await page.route((url) => !/^(127\.|localhost$)/.test(url.hostname), (r) => {
    const u = r.request().url();
    if (u.startsWith(BUILT_IN)) asked.set(u, (asked.get(u) || 0) + 1);
    return r.abort();
  });
  await page.click('nav .tab[data-view=rooms]');
  await page.waitForSelector('#roomsList .room');
  const settled = () => page.waitForFunction(() => Array.from(RM_PICS.values()).every((v) => v !== 'wait')
    && !document.querySelector('#rooms img[src^="https://ladder.tevra.gg/"]'));
  await settled();
  // The list comes again and again (every 15 s while the view is open), the rooms list too.
  for (let i = 0; i < 4; i++) {
    await page.evaluate(() => roomsLoad());
    await page.evaluate(() => lrRender(true));
    await settled();
  }
  assert.ok(asked.size >= 5, 'the minimaps, hero and race pictures of the built-in host were asked: ' + asked.size);
  assert.deepEqual(Array.from(asked.entries()).filter(([, n]) => n !== 1), [], 'each picture is asked once');
  const look = await page.evaluate(() => ({
    cards: document.querySelectorAll('#rooms .room').length,
    squares: document.querySelectorAll('#rooms .room .mmap.nopic').length,
    drawn: Array.from(document.querySelectorAll('#rooms .room .mmap')).filter((m) => m.style.backgroundImage).length,
    // The players' pictures fell back to the page's own race icons (or "?" without a race).
    racePics: Array.from(document.querySelectorAll('#roomsList .rp .race')).map((e) => (e.tagName === 'IMG' ? e.getAttribute('src').replace(/^icons\/races\//, '') : e.textContent)),
    ground: getComputedStyle(document.querySelector('#rooms .room .mmap.nopic')).backgroundImage.startsWith('url("data:image/svg+xml'),
  }));
  assert.equal(look.squares, look.cards, 'every square without a picture shows the placeholder');
  assert.equal(look.drawn, 0);
  assert.ok(look.racePics.length > 0 && look.racePics.every((p) => /\.svg$/.test(p) || p === '?'), look.racePics.join(' '));
  assert.equal(look.ground, true, 'the placeholder is drawn');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a picture that loads is drawn and not asked again', async () => {
  const { page, context, errors } = await openPage(browser, server.url, {
    seed: { status: roomsStatus(), answers: { rooms_live: { host: 'https://pics.example', rooms: LOBBIES.slice(0, 1) } } },
  });
  const asked = [];
  // One small picture for every address of the host.
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
  await page.route((url) => !/^(127\.|localhost$)/.test(url.hostname), (r) => {
    const u = r.request().url();
    if (!u.startsWith('https://pics.example/')) return r.abort();
    asked.push(u);
    return r.fulfill({ status: 200, contentType: 'image/png', body: png });
  });
  await page.click('nav .tab[data-view=rooms]');
  await page.waitForFunction(() => document.querySelector('#roomsList .mmap') && document.querySelector('#roomsList .mmap').style.backgroundImage);
  await page.evaluate(() => roomsLoad());
  await page.waitForFunction(() => document.querySelector('#roomsList .mmap').style.backgroundImage);
  const mini = asked.filter((u) => u.includes('/mini/'));
  assert.deepEqual(mini, ['https://pics.example/tevra/assets/mini/4p%20vandis%27ridge%29.png']);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#roomsList .nopic').length), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('offline: the news, the chat and a room link on a computer without the game say what is wrong', async () => {
  // No configuration could be fetched and nothing is installed; the game is not on this computer.
  const status = roomsStatus({ config_loaded: false, config: null, installed_version: '', last_error: 'offline: no mirror answered', game_found: false });
  const answers = {
    ...communityAnswers,
    c_api: (a) => (a.path.startsWith('msgs') ? { __reject: 'community service unreachable' } : window.__C.origApi(a)),
    room_link_take: () => ({ id: '52176', name: 'Evening 2v2', game: 'tevra' }),
    room_join_probe: () => { window.__probed = true; return { running: false, games: [] }; },
  };
  const { page, context, errors } = await openPage(browser, server.url, {
    seed: { status, answers },
    before: communityBefore({ msgs: [] }) + `window.__C.origApi = ${communityAnswers.c_api.toString()};`,
  });
  await page.waitForFunction(() => document.querySelector('#news .news-empty'));
  assert.equal(await page.textContent('#news .news-empty'), 'No connection to the update server - the news shows once it answers.');
  await page.waitForFunction(() => document.querySelector('#chMsgs .ch-empty') && /No connection/.test(document.querySelector('#chMsgs .ch-empty').textContent));
  assert.equal(await page.textContent('#chMsgs .ch-empty'), 'No connection to the chat server, trying again…');
  // The link: the rooms view opens and says first that the game is missing; no join is tried.
  await page.waitForFunction(() => !document.getElementById('rjStatus').classList.contains('hidden'));
  assert.deepEqual(await page.evaluate(() => [document.getElementById('rjText').textContent, document.getElementById('rjStatus').className, !!window.__probed, document.getElementById('rjStatus').getAttribute('role')]),
    ['Dawn of War II: Retribution is not found on this computer. Install it from Steam or choose its folder on Home, then try again.', 'rj-status err', false, 'status']);

  // Back online: the chat loads and an empty room is quiet again; the news waits for the server.
  await page.evaluate(() => { __backend.answers.c_api = window.__C.origApi; return chLoad('all', 'new'); });
  await page.waitForFunction(() => document.querySelector('#chMsgs .ch-empty').textContent === 'Quiet here. Say hi!');
  await page.evaluate(() => { Object.assign(__backend.status, { last_error: '' }); return reload(); });
  assert.equal(await page.textContent('#news .news-empty'), 'Connecting to the update server…');
  assert.deepEqual(errors, []);
  await context.close();
});
