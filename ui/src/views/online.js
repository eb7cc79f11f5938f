/* Home: the Online block (who of the community is online, in groups), the player menu that opens
   on a player's name or avatar anywhere in the page, the presence call, the state of the event
   stream with its polling fallback, and the race and rating marks other views reuse.
   Everything here comes from the community service: it is set as text or escaped by `html`,
   looked up in the text table only as an own key, and put into addresses only percent-encoded. */
'use strict';

addTexts({
  en: { player: "Player" },
  ru: { player: "Игрок" },
  es: { player: "Jugador" },
  fr: { player: "Joueur" },
  de: { player: "Spieler" },
});

// The last known picture of who is online; replaced by every snapshot, edited by events.
const LIVE = { users: new Map(), searching: [], ingame: [], launcher: [], host: '', ok: false, skew: 0 };
// `err`: the last snapshot failed; `shut`: folded group keys; `t`: the pending redraw.
const ON = { err: false, shut: new Set(), t: 0 };
// The event stream: `timer` waits before polling starts, `poll` is the polling interval, `n`
// counts its ticks.
const STREAM = { up: false, timer: 0, poll: 0, n: 0 };

const RACES = ['space_marines', 'chaos_marines', 'eldar', 'orks', 'tyranids', 'imperial_guard', 't_tau', 'z_unecron', 'ordo_malleus'];
const RACE_ALIAS = { chaos_space_marines: 'chaos_marines', tau: 't_tau', necron: 'z_unecron' };
const PLAYER_STATES = ['menu', 'game', 'match', 'search'];
// The stats site before a snapshot has named the community host.
const STATS_SITE = 'https://ladder.tevra.gg';
const ON_REDRAW_MS = 500;
const ON_TICK_MS = 30000;
const STREAM_GRACE_MS = 30000;
const STREAM_POLL_MS = 5000;

function ownKey(obj, key) {
  return obj != null && typeof obj === 'object' && Object.prototype.hasOwnProperty.call(obj, key);
}

// A page text for a word the server sent, or null when the table has no such key of its own.
function tWord(prefix, word) {
  const key = prefix + String(word == null ? '' : word);
  return ownKey(T.en, key) ? t(key) : null;
}

function str(v) { return typeof v === 'string' ? v : (typeof v === 'number' && Number.isFinite(v) ? String(v) : ''); }
function finiteNum(v) { const n = typeof v === 'number' ? v : (typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN); return Number.isFinite(n) ? n : null; }
function objs(v) { return Array.isArray(v) ? v.filter((x) => x && typeof x === 'object' && !Array.isArray(x)) : []; }

// The base of a community host as an https origin (with its path), or '' for anything else.
function httpsBase(url) {
  if (typeof url !== 'string' || !url) return '';
  let u;
  try { u = new URL(url); } catch (e) { return ''; }
  if (u.protocol !== 'https:' || u.username || u.password || u.search || u.hash) return '';
  return u.origin + u.pathname.replace(/\/+$/, '');
}

// Pictures of players only over https (the page's policy refuses anything else anyway).
function avatarUrl(url) { return httpsBase(url) ? url : ''; }

function statsUrl(q) {
  return (LIVE.host || STATS_SITE) + '/stats/?q=' + encodeURIComponent(String(q)) + '&lang=' + encodeURIComponent(lang);
}

function steamProfileUrl(steam) {
  return 'https://steamcommunity.com/profiles/' + encodeURIComponent(String(steam)) + '/';
}

/* ==== marks other views reuse ==== */

function raceImg(race) {
  const r = str(race);
  if (r === 'random') return html`<span class="race race-rnd" role="img" title="${t('race_random')}" aria-label="${t('race_random')}">?</span>`;
  const key = ownKey(RACE_ALIAS, r) ? RACE_ALIAS[r] : r;
  if (!RACES.includes(key)) return html`<span class="race"></span>`;
  const name = tWord('race_', key) || key;
  return html`<img class="race" src="icons/races/${key}.svg" alt="${name}" title="${name}">`;
}

function onRt(rating) {
  const n = finiteNum(rating);
  if (n == null) return html`<span class="rt none" title="${t('prNoGames')}">—</span>`;
  return html`<span class="rt">${Math.round(n)}</span>`;
}

function onUser(steam) { return LIVE.users.get(str(steam)) || {}; }

function onWho(steam) {
  const id = str(steam);
  const name = str(onUser(id).name);
  return html`<button class="nm on-u" data-steam="${id}" data-name="${name}">${name || t('player')}</button>`;
}

function onMins(ts) {
  const n = Math.max(0, Math.round((Date.now() / 1000 + LIVE.skew - Number(ts)) / 60));
  return t('onMin', { n: Number.isFinite(n) ? n : 0 });
}

/* ==== the snapshot ==== */

function usersFrom(raw) {
  const out = new Map();
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return out;
  for (const id of Object.keys(raw)) {
    const u = raw[id];
    if (!u || typeof u !== 'object') continue;
    const rating = finiteNum(u.rating);
    out.set(id, { name: str(u.name), avatar: str(u.avatar), rating: rating == null ? undefined : rating });
  }
  return out;
}

// The picture an older server gives: its matchmaking state and the list of who is online.
function liveFromParts(mm, online, now) {
  const users = Object.create(null);
  const meet = (p) => {
    const id = str(p && p.steam);
    if (!id || ownKey(users, id)) return;
    users[id] = { name: str(p.name) || t('player'), avatar: str(p.avatar), rating: p.rating };
  };
  const list = objs(online && online.online);
  list.forEach(meet);
  const inMatch = new Set();
  const ingame = objs(mm && mm.matches).map((m) => {
    const team = (x) => objs(x).filter((p) => str(p.steam)).map((p) => { meet(p); inMatch.add(str(p.steam)); return { steam: str(p.steam), race: str(p.race) }; });
    const playing = m.state === 'playing';
    const since = finiteNum(m.since);
    const watchers = (Array.isArray(m.watchers) ? m.watchers : []).map((w) => {
      const id = str(w && typeof w === 'object' ? w.steam : w);
      if (id && w && typeof w === 'object') meet(w);
      if (id) inMatch.add(id);
      return id;
    }).filter((id) => id);
    return { id: m.id, mode: str(m.mode), map: str(m.map), state: playing ? 'playing' : 'setup',
      started: playing && since != null ? now - since : null, team1: team(m.team1), team2: team(m.team2), watchers };
  });
  const searching = objs(mm && mm.searching).filter((p) => str(p.steam) && !inMatch.has(str(p.steam))).map((p) => {
    meet(p);
    return { steam: str(p.steam), mode: str(p.mode), race: str(p.race), since: now - (finiteNum(p.waiting) || 0) };
  });
  const busy = new Set([...inMatch, ...searching.map((p) => p.steam)]);
  const launcher = list.filter((p) => str(p.steam) && !busy.has(str(p.steam))).map((p) => ({ steam: str(p.steam), state: str(p.state) || 'menu' }));
  return { users, searching, ingame, launcher, host: mm && mm.host };
}

async function liveSnapshot() {
  try {
    const v = await invoke('c_api', { path: 'live' });
    if (v && typeof v === 'object' && v.users && typeof v.users === 'object') return v;
  } catch (e) { /* an older server: build the picture from its two calls */ }
  const [mm, online] = await Promise.all([invoke('mm_live'), invoke('c_api', { path: 'online' })]);
  return liveFromParts(mm, online, Math.floor(Date.now() / 1000));
}

// Installs a snapshot. `host` is the community host the back end named for it; a snapshot the
// server pushed names none: a message of the server does not choose where the page's links (opened
// in the system browser) go, and the back end names the host it uses with every stream event.
function onLive(snap, host) {
  const s = snap && typeof snap === 'object' ? snap : {};
  LIVE.users = usersFrom(s.users);
  LIVE.searching = objs(s.searching);
  LIVE.ingame = objs(s.ingame);
  LIVE.launcher = objs(s.launcher);
  LIVE.ok = true;
  const base = httpsBase(host);
  if (base) LIVE.host = base;
  const now = finiteNum(s.now);
  if (now != null) LIVE.skew = now - Date.now() / 1000;
  if (Array.isArray(s.lrooms)) ask('lroom', 'fromLive', s.lrooms);
  ON.err = false;
  onSoon();
}

function onTakeSnapshot() {
  return liveSnapshot().then((s) => onLive(s, s && s.host), () => { ON.err = true; onSoon(); });
}

/* ==== stream events ==== */

function onEvent(name, data) {
  const d = data && typeof data === 'object' ? data : {};
  const id = str(d.steam);
  switch (name) {
    case 'online': onLive(d, ''); return;
    case 'user': {
      if (!id) return;
      const rating = finiteNum(d.rating);
      LIVE.users.set(id, { name: str(d.name), avatar: str(d.avatar), rating: rating == null ? undefined : rating });
      if (CH.me && CH.me.signed_in && str(CH.me.steam) === id) chMe();
      break;
    }
    case 'presence':
      if (!id) return;
      LIVE.searching = LIVE.searching.filter((p) => str(p.steam) !== id);
      LIVE.launcher = LIVE.launcher.filter((p) => str(p.steam) !== id);
      if (d.group === 'searching') LIVE.searching.push({ steam: id, mode: str(d.mode), race: str(d.race), since: finiteNum(d.since) });
      else if (d.group === 'launcher') LIVE.launcher.push({ steam: id, state: str(d.state) || 'menu' });
      break;
    case 'match': {
      const at = LIVE.ingame.findIndex((m) => m.id === d.id);
      if (at >= 0) LIVE.ingame[at] = d; else LIVE.ingame.push(d);
      break;
    }
    case 'match_end':
      LIVE.ingame = LIVE.ingame.filter((m) => m.id !== d.id);
      break;
    default: return;
  }
  onSoon();
}

// However many events come, the block is drawn at most once per ON_REDRAW_MS.
function onSoon() {
  if (ON.t) return;
  ON.t = setTimeout(() => {
    ON.t = 0;
    onRender();
    roomsJoinState();
  }, ON_REDRAW_MS);
}

/* ==== drawing ==== */

function onRow(steam, tail) {
  const u = onUser(steam);
  return html`<div class="on-p" data-steam="${str(steam)}">${avatar(avatarUrl(u.avatar))}${onWho(steam)}${tail}</div>`;
}

// One group: a header button that folds it, and its rows unless folded. Also the launcher-room
// group's drawer.
function onGroup(key, title, count, rows) {
  const shut = ON.shut.has(key);
  return html`<div class="on-g ${key}${shut ? ' shut' : ''}"><button class="on-gh" data-g="${key}" aria-expanded="${shut ? 'false' : 'true'}"><i class="${key}"></i><span>${title}</span><span class="n">${count}</span><i class="chev"></i></button>${!shut && rows}</div>`;
}

function onMapName(key) { return str(key).replace(/^\d+p_/i, '').replace(/_/g, ' '); }

function onTeam(team) {
  return objs(team).map((p) => onRow(p.steam, html`${raceImg(p.race)}${onRt(onUser(p.steam).rating)}`));
}

function onMatchCard(m) {
  const playing = m.state === 'playing';
  const started = finiteNum(m.started);
  const state = playing ? (started != null ? t('onStatePlaying') + ' · ' + onMins(started) : t('onStatePlaying')) : t('onStateCreating');
  const watchers = (Array.isArray(m.watchers) ? m.watchers : []).map(str).filter((x) => x);
  const names = watchers.map((id) => onWho(id));
  const game = m.live === 'vanilla' ? 'vanilla' : 'tevra';
  return html`<div class="on-mc"><div class="on-mh"><span class="tag ${playing ? 'playing' : 'creating'}">${str(m.mode)}</span><span class="map">${onMapName(m.map)}</span><span class="since">${state}</span>${m.live && html`<button class="lvw" data-match="${str(m.id)}" data-game="${game}" title="${t('lvTitle')}">${t('lvWatch')}</button>`}</div>${onTeam(m.team1)}<div class="vs">vs</div>${onTeam(m.team2)}${names.length > 0 && html`<div class="on-wt">${t('onWatchers')}: ${names.map((n, i) => (i ? [', ', n] : n))}</div>`}</div>`;
}

function onCollator() {
  try { return new Intl.Collator(lang).compare; } catch (e) { return (a, b) => (a < b ? -1 : a > b ? 1 : 0); }
}

function onRender() {
  const box = $('onGroups');
  if (!S || !box) return;
  const total = $('onTotal');
  if (!LIVE.ok) {
    box.innerHTML = ON.err
      ? html`<div class="on-empty">${t('onOffline')}</div>`
      : html`<div role="status" aria-label="${t('onLoading')}">${[1, 2, 3, 4, 5].map(() => html`<div class="on-skel"><i></i></div>`)}</div>`;
    if (total) total.textContent = '';
    onLadderLink();
    return;
  }
  const parts = [];
  if (ON.err) parts.push(html`<div class="on-stale">${t('onOffline')}</div>`);
  const look = LIVE.searching.filter((p) => str(p.steam));
  const launcher = LIVE.launcher.filter((p) => str(p.steam));
  const matches = LIVE.ingame;
  const lrooms = ask('lroom', 'onlineRooms') || [];
  if (!look.length && !launcher.length && !matches.length && !(lrooms && lrooms.length)) parts.push(html`<div class="on-empty">${t('onNobody')}</div>`);
  if (look.length) {
    parts.push(onGroup('look', t('onSearching'), look.length, look.map((p) => onRow(p.steam,
      html`${raceImg(p.race)}<span class="tag">${p.mode === 'watch' ? t('onWatcher') : str(p.mode)}</span>`))));
  }
  const roomsGroup = ask('lroom', 'onlineGroup', onGroup);
  if (roomsGroup) parts.push(roomsGroup);
  if (launcher.length) {
    const cmp = onCollator();
    const rows = launcher.slice().sort((a, b) => cmp(str(onUser(a.steam).name), str(onUser(b.steam).name))).map((p) => {
      // A state this page has no word for is shown as itself, never as "in the menu".
      const known = PLAYER_STATES.includes(p.state);
      const st = known ? p.state : 'other';
      return onRow(p.steam, html`${onRt(onUser(p.steam).rating)}<i class="st st-${st}" title="${known ? tWord('st_', st) || st : str(p.state)}"></i>`);
    });
    parts.push(onGroup('launcher', t('chMembers'), launcher.length, rows));
  }
  if (matches.length) {
    const players = matches.reduce((n, m) => n + objs(m.team1).length + objs(m.team2).length, 0);
    parts.push(onGroup('match', t('onInMatchH'), players, matches.map(onMatchCard)));
  }
  box.innerHTML = html`${parts}`;
  if (total) {
    const ids = new Set();
    look.forEach((p) => ids.add(str(p.steam)));
    launcher.forEach((p) => ids.add(str(p.steam)));
    for (const m of matches) {
      objs(m.team1).concat(objs(m.team2)).forEach((p) => { if (str(p.steam)) ids.add(str(p.steam)); });
      (Array.isArray(m.watchers) ? m.watchers : []).forEach((w) => { if (str(w)) ids.add(str(w)); });
    }
    total.textContent = String(ids.size);
  }
  onBind(box);
  onLadderLink();
}

function onBind(box) {
  box.querySelectorAll('.nm').forEach((b) => nickBind(b, b.dataset.steam, b.dataset.name, false));
  box.querySelectorAll('.on-p > .av').forEach((a) => {
    const row = a.parentElement;
    nickBind(a, row.dataset.steam, str(onUser(row.dataset.steam).name), false);
  });
  box.querySelectorAll('.lvw').forEach((b) => b.addEventListener('click', () => {
    liveWatch(b.dataset.match, b.dataset.game);
  }));
  ask('lroom', 'onlineBind', box);
  box.querySelectorAll('.on-gh').forEach((b) => b.addEventListener('click', () => {
    const key = b.dataset.g;
    if (ON.shut.has(key)) ON.shut.delete(key); else ON.shut.add(key);
    PageLocalStorage.setJSON('onShut', Array.from(ON.shut));
    onRender();
  }));
}

function onLadderLink() {
  const b = $('onLadder');
  if (b) b.classList.toggle('hidden', !LIVE.host);
}

/* ==== the player menu ==== */

function nickMenu(el, steam, name, noTag) {
  const pop = $('pop');
  if (!pop || !el) return;
  const id = str(steam);
  const nm = str(name);
  const key = id ? 's:' + id : (nm ? 'n:' + nm : '');
  if (!key || (!pop.classList.contains('hidden') && pop.dataset.id === key)) { popClose(); return; }
  const me = CH.me && CH.me.signed_in ? CH.me : null;
  const self = !!me && (id ? str(me.steam) === id : str(me.name) === nm);
  const tag = !noTag && !!nm && !!me && !self;
  pop.innerHTML = html`${tag && html`<button class="nick-menu" data-act="tag">${t('onTag')}</button>`}<button class="nick-menu" data-act="stats">${t('nickStats')}</button>${id && html`<button class="nick-menu" data-act="steam">${t('nickSteam')}</button>`}`;
  pop.dataset.id = key;
  pop.classList.add('nick');
  pop.classList.remove('hidden');
  pop.style.left = '0px';
  pop.style.top = '0px';
  pop.querySelectorAll('.nick-menu').forEach((b) => b.addEventListener('click', () => {
    popClose();
    if (b.dataset.act === 'tag') chMention(nm);
    else if (b.dataset.act === 'stats') open(statsUrl(id || nm));
    else if (b.dataset.act === 'steam') open(steamProfileUrl(id));
  }));
  const at = el.getBoundingClientRect();
  const w = pop.offsetWidth;
  const h = pop.offsetHeight;
  pop.style.left = Math.max(8, Math.min(at.left, window.innerWidth - w - 8)) + 'px';
  let top = at.bottom + 4;
  if (top + h > window.innerHeight - 8) top = Math.max(8, at.top - h - 4);
  pop.style.top = top + 'px';
}

function nickBind(el, steam, name, mention, noTag) {
  if (!el) return;
  const id = str(steam);
  const nm = str(name);
  if (!id && !nm) return;
  el.style.cursor = 'pointer';
  el.addEventListener('contextmenu', (e) => { e.preventDefault(); e.stopPropagation(); nickMenu(el, id, nm, noTag); });
  // The document's click closes an open menu; this click opens one and keeps it.
  el.addEventListener('click', (e) => {
    e.stopPropagation();
    if (mention && nm) { popClose(); chMention(nm); } else nickMenu(el, id, nm, noTag);
  });
}

/* ==== presence and the stream's state ==== */

async function chHello() {
  let r;
  try { r = await invoke('c_api', { path: 'hello', body: { state: S && S.game_running ? 'game' : 'menu' } }); } catch (e) { return; }
  if (r && r.signed_in === false && CH.me && CH.me.signed_in) {
    // The server no longer knows the session: the page signs out too.
    try { CH.me = await invoke('c_logout'); } catch (e) { CH.me = Object.assign({}, CH.me, { signed_in: false }); }
    CH.prof = null;
    chMe();
    chRender();
  }
}

function streamTick() {
  if (document.hidden) return;
  STREAM.n += 1;
  if (STREAM.n % 6 === 0) chHello();
  if (STREAM.n % 3 === 0) onTakeSnapshot();
  chKeys().forEach((k) => chLoad(k, 'new'));
}

function streamState(up) {
  STREAM.up = !!up;
  if (STREAM.up) {
    clearTimeout(STREAM.timer);
    clearInterval(STREAM.poll);
    STREAM.timer = 0;
    STREAM.poll = 0;
    return;
  }
  if (STREAM.timer || STREAM.poll) return;
  STREAM.timer = setTimeout(() => {
    STREAM.timer = 0;
    if (STREAM.up || STREAM.poll) return;
    STREAM.poll = setInterval(streamTick, STREAM_POLL_MS);
  }, STREAM_GRACE_MS);
}

function onStream(p) {
  const d = p && typeof p === 'object' ? p : {};
  const base = httpsBase(d.host);
  if (base) { LIVE.host = base; onLadderLink(); }
  streamState(!!d.up);
}

function bindOnline() {
  const shut = PageLocalStorage.getJSON('onShut', []);
  ON.shut = new Set(Array.isArray(shut) ? shut.filter((k) => typeof k === 'string') : []);
  const ladder = $('onLadder');
  if (ladder) ladder.addEventListener('click', () => { if (LIVE.host) open(LIVE.host + '/ladder/'); });
  // The minute counters advance without events.
  setInterval(() => { if (LIVE.ok) onRender(); }, ON_TICK_MS);
}

registerView('online', {
  bind: bindOnline,
  render: onSoon,
  events: {
    c_ev(p) { const q = p && typeof p === 'object' ? p : {}; onEvent(str(q.e), q.d); },
    c_stream: onStream,
    game_running() { chHello(); },
  },
});
