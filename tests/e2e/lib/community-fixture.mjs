// A community service behind the scripted back end: players, a chat history over two days, who is
// online, the developers' thread. `communitySeed` gives the answers of the community commands;
// the data sits in window.__C (set by `communityBefore`) so that tests can change it.
import { openPage } from './browser.mjs';
import { installedStatus } from './views-fixture.mjs';

export const NOW = Date.parse('2026-12-14T10:00:00Z') / 1000;

export const PLAYERS = {
  '76561198000000001': { name: 'Ab', avatar: 'https://127.0.0.1:9/a.png', rating: 1512 },
  '76561198000000002': { name: 'Ab Cd', avatar: '', rating: 1720 },
  '76561198000000003': { name: 'Vasya', avatar: '', rating: null },
  '76561198000000004': { name: 'Kommissar Yarrick', avatar: '', rating: 1398 },
  '76561198000000005': { name: 'Lotus', avatar: '', rating: 1604 },
  '76561198000000006': { name: 'Gork', avatar: '', rating: 1455 },
  '76561198000000007': { name: 'Mork', avatar: '', rating: 1490 },
  '76561198000000042': { name: 'Me Myself', avatar: '', rating: 1333 },
};

export const ME = { signed_in: true, configured: true, steam: '76561198000000042', name: 'Me Myself', avatar: '', local_found: true, local_name: 'Me Myself' };
export const SIGNED_OUT = { signed_in: false, configured: true, local_found: true, local_name: 'Local Player' };

function msg(id, steam, text, ts, more = {}) {
  const p = PLAYERS[steam] || {};
  return { id, room: 'all', steam, name: p.name || '', avatar: p.avatar || '', text, ts, ...more };
}

// Two days of the general room: yesterday's and today's messages with mentions.
export function history(now = NOW) {
  return [
    msg(101, '76561198000000003', 'Anyone for 2v2 tonight?', now - 86400 - 3600),
    msg(102, '76561198000000004', 'Sure, after 8', now - 86400 - 3000),
    msg(103, '76561198000000002', 'gg @Ab Cd and @Ab, and @Abc is nobody', now - 1200),
    msg(104, '76561198000000001', 'hey @Me Myself, ready?', now - 600),
    msg(105, '76561198000000005', 'New patch notes are out', now - 300),
  ];
}

export function live(now = NOW) {
  return {
    now,
    users: Object.fromEntries(Object.entries(PLAYERS).map(([k, v]) => [k, { name: v.name, avatar: v.avatar, rating: v.rating }])),
    searching: [{ steam: '76561198000000003', mode: '1v1', race: 'orks', since: now - 40 }, { steam: '76561198000000006', mode: 'watch', race: 'random', since: now - 10 }],
    launcher: [{ steam: '76561198000000005', state: 'menu' }, { steam: '76561198000000042', state: 'game' }, { steam: '76561198000000007', state: 'menu' }],
    ingame: [{ id: 'm1', mode: '1v1', map: '2p_calderis_refinery', state: 'playing', started: now - 12 * 60,
      team1: [{ steam: '76561198000000001', race: 'space_marines' }], team2: [{ steam: '76561198000000002', race: 'chaos_space_marines' }],
      watchers: ['76561198000000004'], live: 'tevra' }],
  };
}

export const THREAD = {
  messages: [
    { id: 1, author: 'player', name: 'Me Myself', ts: NOW - 7200, text: 'The relay test hangs at 80 %', images: ['shot one.png'] },
    { id: 2, author: 'dev', name: 'dev', ts: NOW - 3600, text: 'Thanks! Which relay?', images: [] },
  ],
  img_base: 'https://127.0.0.1:9/ladder/api/fb/img/', uid: '0123456789abcdef0123456789abcdef0123',
};

// Page-side set-up: the data the answers read.
// `snapshot` null: the live call fails (an older server), and the picture comes from `mm` (null:
// that fails too) and `online`; `hello` overrides what the presence call says of the sign-in.
export function communityBefore({ me = ME, msgs = history(), snapshot = live(), mm = null, online = [], thread = THREAD, stream = true, hello = null } = {}) {
  return `window.__C = ${JSON.stringify({ me, msgs, snapshot, mm, online, thread, stream, hello, said: [], sayAnswers: [] })};`;
}

// The community commands of the scripted back end, reading window.__C.
export const communityAnswers = {
  c_status: () => window.__C.me,
  c_stream_up: () => window.__C.stream,
  c_login_local: () => window.__C.me,
  c_logout: () => { window.__C.me = { signed_in: false, configured: true, local_found: true }; return window.__C.me; },
  c_login_cancel: () => null,
  mm_live: () => (window.__C.mm ? { ...window.__C.mm, host: 'https://ladder.example' } : { __reject: 'no answer' }),
  fb_info: () => ({ uid: window.__C.thread.uid, name: '' }),
  fb_set_name: () => null,
  fb_thread: () => window.__C.thread,
  fb_send: () => ({ ok: true }),
  c_api: (a) => {
    const C = window.__C;
    const path = a.path.split('?')[0];
    if (path === 'live') return C.snapshot ? { ...C.snapshot, host: 'https://ladder.example' } : { __reject: 'no answer' };
    if (path === 'online') return { online: C.online };
    if (path === 'hello') return { signed_in: C.hello != null ? C.hello : !!C.me.signed_in };
    if (path === 'me') return { ok: true, rating: 1333, stats: { games: 20, wins: 13, losses: 7 } };
    if (path === 'msgs') {
      const q = new URLSearchParams(a.path.split('?')[1]);
      const room = q.get('room');
      let list = C.msgs.filter((m) => (m.room || 'all') === room);
      if (q.get('after')) list = list.filter((m) => m.id > Number(q.get('after')));
      if (q.get('before')) list = list.filter((m) => m.id < Number(q.get('before')));
      return { msgs: list.slice(-100) };
    }
    if (path === 'say') {
      C.said.push(a.body);
      const next = C.sayAnswers.shift();
      if (next) return next;
      const p = { id: 1000 + C.said.length, room: a.body.room, steam: C.me.steam, name: C.me.name, avatar: '', text: a.body.text, ts: Math.floor(Date.now() / 1000), cid: a.body.cid };
      return { ok: true, msg: p };
    }
    return { __reject: 'unknown call' };
  },
};

// Opens Home (without the add-on panel, so that the Online block has the right column) with the
// community answers, the fixture's data (`communityBefore` options) and a stopped clock moved on
// by one second. `answers` and `before` add to the fixture's; `lang` is the saved language.
export async function openCommunityPage(browser, url, opts = {}) {
  const { answers = {}, lang = '', before: more = '', ...data } = opts;
  const r = await openPage(browser, url, {
    seed: { status: installedStatus({ components: [], lang }), answers: { ...communityAnswers, ...answers } },
    before: communityBefore(data) + more, clock: true,
  });
  await r.page.clock.runFor(1000);
  return r;
}

// The text of every element `sel` matches, in page order.
export const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
