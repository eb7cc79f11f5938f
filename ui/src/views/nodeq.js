/* Node-quality marks beside the relay servers of the network pane. Runs once the document has
   been read, after app.js. The community service keeps, per player, which relays went badly for
   him; the matchmaker skips those. This script shows the marks under the game servers of the
   network pane and in the connection check, lets the player lift a mark for a day, and corrects
   the connection check's pick. The marks come from the community service: every word is looked
   up in the page's own texts or escaped, every number read as a number. */

addTexts({
  en: {
    nqOff: "not used for you: {why} ({when})",
    nqAgain: "Check again",
    nqAnyway: "use it anyway",
    nqForced: "used for you anyway until {until} ({why})",
    nqUndo: "stop using it",
    nqTip: "Matchmaking does not put your games on this server (by your recent connection checks and matches). One good check clears the mark; “use it anyway” lifts it for 24 h.",
    nqW_loss: "losses {n}%",
    nqW_stall: "stuck up to {s} s",
    nqW_cut: "the connection broke",
    nqW_dpi: "the stream is stopped on the way (DPI)",
    nqInMatch: "in a match",
    nqRoom: "not used for {name}: {why} ({when})",
    nqRoomTag: "not used",
    nqRoomNote: "“not used”: the server is skipped for that player - his connection to it was bad lately.",
    nqRoomIgnored: "Every server that fits is bad for one of the players - the match takes the best one anyway.",
    nqErr: "The server did not answer - try again later.",
  },
  ru: {
    nqOff: "для вас не используется: {why} ({when})",
    nqAgain: "Проверить снова",
    nqAnyway: "всё равно использовать",
    nqForced: "для вас используется всё равно до {until} ({why})",
    nqUndo: "перестать использовать",
    nqTip: "Автоподбор не ставит ваши игры на этот сервер (по вашим недавним проверкам соединения и матчам). Одна хорошая проверка снимает отметку; «всё равно использовать» снимает её на 24 ч.",
    nqW_loss: "потери {n}%",
    nqW_stall: "застревало до {s} с",
    nqW_cut: "соединение обрывалось",
    nqW_dpi: "поток останавливают по дороге (DPI)",
    nqInMatch: "в матче",
    nqRoom: "не используется для {name}: {why} ({when})",
    nqRoomTag: "не исп.",
    nqRoomNote: "«не исп.»: сервер пропускается для этого игрока — его соединение с ним в последнее время было плохим.",
    nqRoomIgnored: "Каждый подходящий сервер плох для кого-то из игроков — матч всё равно берёт лучший.",
    nqErr: "Сервер не ответил — попробуйте позже.",
  },
  es: {
    nqOff: "no se usa para ti: {why} ({when})",
    nqAgain: "Comprobar de nuevo",
    nqAnyway: "usarlo igualmente",
    nqForced: "se usa para ti igualmente hasta {until} ({why})",
    nqUndo: "dejar de usarlo",
    nqTip: "El emparejamiento no pone tus partidas en este servidor (por tus pruebas de conexión y partidas recientes). Una buena prueba quita la marca; «usarlo igualmente» la levanta durante 24 h.",
    nqW_loss: "pérdidas {n}%",
    nqW_stall: "atascos de hasta {s} s",
    nqW_cut: "la conexión se cortó",
    nqW_dpi: "el flujo se detiene por el camino (DPI)",
    nqInMatch: "en una partida",
    nqRoom: "no se usa para {name}: {why} ({when})",
    nqRoomTag: "no se usa",
    nqRoomNote: "«no se usa»: el servidor se omite para ese jugador; su conexión con él fue mala últimamente.",
    nqRoomIgnored: "Cada servidor que sirve es malo para alguno de los jugadores: la partida toma igualmente el mejor.",
    nqErr: "El servidor no respondió; inténtalo más tarde.",
  },
  fr: {
    nqOff: "pas utilisé pour vous : {why} ({when})",
    nqAgain: "Vérifier à nouveau",
    nqAnyway: "l'utiliser quand même",
    nqForced: "utilisé pour vous quand même jusqu'au {until} ({why})",
    nqUndo: "ne plus l'utiliser",
    nqTip: "Le matchmaking ne place pas vos parties sur ce serveur (d'après vos vérifications et parties récentes). Une bonne vérification efface la marque ; « l'utiliser quand même » la lève pour 24 h.",
    nqW_loss: "pertes {n} %",
    nqW_stall: "blocages jusqu'à {s} s",
    nqW_cut: "la connexion a été coupée",
    nqW_dpi: "le flux est arrêté en route (DPI)",
    nqInMatch: "en partie",
    nqRoom: "pas utilisé pour {name} : {why} ({when})",
    nqRoomTag: "pas utilisé",
    nqRoomNote: "« pas utilisé » : le serveur est ignoré pour ce joueur ; sa connexion à ce serveur était mauvaise récemment.",
    nqRoomIgnored: "Chaque serveur possible est mauvais pour l'un des joueurs : la partie prend quand même le meilleur.",
    nqErr: "Le serveur n'a pas répondu ; réessayez plus tard.",
  },
  de: {
    nqOff: "für dich nicht benutzt: {why} ({when})",
    nqAgain: "Erneut prüfen",
    nqAnyway: "trotzdem benutzen",
    nqForced: "für dich trotzdem benutzt bis {until} ({why})",
    nqUndo: "nicht mehr benutzen",
    nqTip: "Das Matchmaking legt deine Spiele nicht auf diesen Server (nach deinen letzten Verbindungsprüfungen und Matches). Eine gute Prüfung löscht die Markierung; „trotzdem benutzen“ hebt sie für 24 h auf.",
    nqW_loss: "Verluste {n}%",
    nqW_stall: "hing bis zu {s} s",
    nqW_cut: "die Verbindung brach ab",
    nqW_dpi: "der Strom wird unterwegs gestoppt (DPI)",
    nqInMatch: "in einem Match",
    nqRoom: "für {name} nicht benutzt: {why} ({when})",
    nqRoomTag: "nicht benutzt",
    nqRoomNote: "„nicht benutzt“: der Server wird für diesen Spieler übersprungen – seine Verbindung dorthin war zuletzt schlecht.",
    nqRoomIgnored: "Jeder passende Server ist für einen der Spieler schlecht – das Match nimmt trotzdem den besten.",
    nqErr: "Der Server hat nicht geantwortet – versuche es später.",
  },
});

const NQ = { marks: {}, t: 0 };
const NQ_MAX_MARKS = 64;
const NQ_MAX_WORDS = 8;
const NQ_LOAD_EVERY_MS = 5 * 60 * 1000;
const NQ_STALE_MS = 60 * 1000;

function nqNum(v) {
  if (v == null || v === '' || typeof v === 'boolean') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

// The mark of one relay address, or null; only the map's own entries count.
function nqMarkOf(ip) {
  if (typeof ip !== 'string' || !Object.prototype.hasOwnProperty.call(NQ.marks, ip)) return null;
  const m = NQ.marks[ip];
  return m && typeof m === 'object' && !Array.isArray(m) ? m : null;
}

function nqWhen(ts) {
  const n = nqNum(ts);
  if (n == null) return '—';
  const shown = ask('nettest', 'time', n);
  if (shown !== undefined) return shown;
  const d = new Date(n * 1000);
  return isNaN(d.getTime()) ? '—' : d.toLocaleString();
}

// The reasons of a mark in words: the page's text for each word it knows, else the word itself
// (drawn as text, never as markup).
function nqWhy(mark) {
  const m = mark && typeof mark === 'object' ? mark : {};
  let words = [];
  if (Array.isArray(m.why)) words = m.why;
  else if (typeof m.why === 'string') words = m.why.split(/[\s,;]+/);
  const texts = words.slice(0, NQ_MAX_WORDS).filter((w) => typeof w === 'string' && w !== '').map((w) => {
    if (w === 'loss') return t('nqW_loss', { n: Math.round(nqNum(m.loss) ?? 0) });
    if (w === 'stall') return t('nqW_stall', { s: Math.max(1, Math.round((nqNum(m.stall_ms) ?? 0) / 1000)) });
    const key = 'nqW_' + w;
    return Object.prototype.hasOwnProperty.call(T.en, key) ? t(key) : w.slice(0, 40);
  });
  let out = texts.join(', ');
  if (m.src === 'match') out += ' ' + t('nqInMatch');
  return out;
}

// A lifted mark: not skipped by the matchmaker and the player's "use it anyway" still runs.
function nqForcedOn(m) { return !m.avoid && nqNum(m.forced_until) != null && nqNum(m.forced_until) > 0; }

// The relay is not used for this player: the line under it says so.
function nqAvoided(ip) {
  const m = nqMarkOf(ip);
  return !!(m && m.bad === true && !nqForcedOn(m));
}

function nqMark(ip) {
  const m = nqMarkOf(ip);
  if (!m || m.bad !== true) return '';
  const addr = String(ip);
  if (nqForcedOn(m)) {
    return html`<div class="nq-mark forced">${t('nqForced', { until: nqWhen(m.forced_until), why: nqWhy(m) })} <button class="nq-btn" data-nq="undo" data-ip="${addr}">${t('nqUndo')}</button></div>`;
  }
  const game = !!(S && S.game_running);
  return html`<div class="nq-mark" title="${t('nqTip')}">${t('nqOff', { why: nqWhy(m), when: nqWhen(m.t) })} — <button class="nq-btn" data-nq="again" data-ip="${addr}"${game ? markup(' disabled') : ''}>${t('nqAgain')}</button> <button class="nq-btn" data-nq="anyway" data-ip="${addr}">${t('nqAnyway')}</button></div>`;
}

// The connection check's pick without the relays skipped for this player: the usable node with
// the lowest relay ping (the first on a tie), or null.
function nqPickTest(nodes) {
  let best = null;
  let bestMs = Infinity;
  for (const n of Array.isArray(nodes) ? nodes : []) {
    if (!n || typeof n !== 'object') continue;
    const usable = n.burst && n.burst.usable === true;
    const ms = nqNum(n.ping && n.ping.relay_ms);
    if (!usable || ms == null || ms <= 0 || nqAvoided(n.ip)) continue;
    if (ms < bestMs) { best = n; bestMs = ms; }
  }
  return best;
}

function nqRoomTitle(mark, name) {
  if (!mark || typeof mark !== 'object' || mark.avoid !== true) return null;
  return t('nqRoom', { name: String(name == null ? '' : name), why: nqWhy(mark), when: nqWhen(mark.t) });
}

function nqRedraw() {
  if (S) renderGameNet();
  ask('nettest', 'marksTaken');
}

function nqTake(marks) {
  const next = {};
  if (marks && typeof marks === 'object' && !Array.isArray(marks)) {
    for (const ip of Object.keys(marks).slice(0, NQ_MAX_MARKS)) next[ip] = marks[ip];
  }
  NQ.marks = next;
  NQ.t = Date.now();
  nqRedraw();
}

function nqSignedIn() { return !!(CH.me && CH.me.signed_in); }

function nqLoad() {
  if (!nqSignedIn()) {
    if (Object.keys(NQ.marks).length) nqTake(null);
    return;
  }
  invoke('nq_api', { verb: 'marks' }).then((r) => { if (r && r.ok === true) nqTake(r.marks); }, () => {});
}

async function nqForce(btn, on) {
  btn.disabled = true;
  try {
    const r = await invoke('nq_api', { verb: 'force', body: { ip: btn.dataset.ip, on } });
    if (r && r.ok === true) nqTake(r.marks);
    else toast(t('nqErr'), true);
  } catch (e) { toast(t('nqErr'), true); }
  btn.disabled = false;
}

// One handler for the whole document: the mark lines work wherever they are drawn.
function nqClick(e) {
  const btn = e.target && e.target.closest ? e.target.closest('.nq-btn') : null;
  if (!btn || btn.disabled) return;
  const what = btn.dataset.nq;
  if (what === 'again') {
    ask('nettest', 'open');
    if (!(S && S.game_running)) ask('nettest', 'run');
  } else if (what === 'anyway') nqForce(btn, true);
  else if (what === 'undo') nqForce(btn, false);
}

function nqStart() {
  document.addEventListener('click', nqClick);
  setTimeout(nqLoad, 4000);
  setInterval(() => { if (document.visibilityState === 'visible') nqLoad(); }, NQ_LOAD_EVERY_MS);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible' && Date.now() - NQ.t > NQ_STALE_MS) nqLoad();
  });
}

registerView('nodeq', {
  start: nqStart,
  nodeNotUsed(node) { return nqAvoided(node && node.ip); },
  mark: nqMark,
  avoided: nqAvoided,
  pickTest: nqPickTest,
  take: nqTake,
  roomTitle: nqRoomTitle,
});
