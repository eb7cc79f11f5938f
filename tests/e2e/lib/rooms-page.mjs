// The rooms view of the page against a scripted back end, for the rooms test files: the page
// opened with the rooms answers, and readers of what it shows and sent.
import { server, browser } from './page-suite.mjs';
import { openPage } from './browser.mjs';
import { roomsStatus, SIGNED_IN, liveList, CATALOG, LROOM_LIST } from './rooms-fixture.mjs';
// The page with the rooms back end: every call is recorded with its arguments in __backend.args.
export async function openRooms({ status = {}, signedIn = true, clock = false, setup = {} } = {}) {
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

export const argsOf = (page, name) => page.evaluate((n) => __backend.args.filter((a) => a[0] === n).map((a) => a[1]), name);
export const status = (page) => page.evaluate(() => {
  const s = document.getElementById('rjStatus');
  return { text: document.getElementById('rjText').textContent, kind: s.classList.contains('err') ? 'err' : s.classList.contains('ok') ? 'ok' : '', hidden: s.classList.contains('hidden'), cancel: !document.getElementById('rjCancel').classList.contains('hidden') };
});
export const modal = (page) => page.evaluate(() => Array.from(document.querySelectorAll('.modal')).map((m) => ({ title: m.querySelector('h3').textContent, lines: Array.from(m.querySelectorAll('p')).map((p) => p.textContent), buttons: Array.from(m.querySelectorAll('button')).map((b) => b.textContent) })));

export async function showRooms(page) {
  await page.click('nav .tab[data-view=rooms]');
  await page.waitForSelector('#roomsList .room');
}
