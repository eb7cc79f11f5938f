/* Lobbies: the publisher's lobbies, joining one from the launcher and watching a match live. */

addTexts({
  en: {
    roomsTitle: "Open lobbies",
    roomsNote: "Lobbies that players are setting up in the game right now. Join one straight from here.",
    roomsNone: "Nobody is setting up a game right now.",
    roomsErr: "The list is not available right now.",
    roomsFree: "open",
    roomsVan: "vanilla",
    roomsOther: "other mod",
    roomsObs: "Spectators",
    roomsPw: "password",
    roomsJoin: "Join",
    roomsJoinBusy: "You are searching for a match or playing one: stop the search (or finish the match), then press Join again",
    rjLinkAsk: "Join lobby “{name}”? This starts the game.",
    rjLinkTitle: "Join a lobby from a link",
    rjLinkGo: "Start and join",
    rjBadId: "This lobby number cannot be joined from the launcher: {id}",
    roomsVerAsk: "Another Tevra version",
    roomsVerOther: "This game was created on Tevra {v}, and you have Tevra {mine}. You cannot join it with another version.",
    roomsVerUp: "Update to Tevra {v}",
    roomsVerSw: "Switch to Tevra {v}",
    roomsVerClose: "Close",
    rjSwitchAsk: "Go to another lobby?",
    rjSwitchText: "You are in the lobby “{a}” now. Leave it and join “{b}”?",
    rjSwitchHost: "You are the host of that lobby: if you leave, it closes for every player in it.",
    rjSwitchGo: "Leave and join",
    rjSwitchOld: "You are in the lobby “{a}”. Going from one lobby to another needs a newer add-on “Join a lobby from the launcher” - for now leave the lobby yourself.",
    rjLeaving: "Leaving the lobby you are in, then joining {name}…",
    rjCurLobby: "the current lobby",
    roomsHere: "You are here",
    roomsVerAfter: "Switching to Tevra {v}. When it is done, press Join again.",
    roomsVerNoCh: "The launcher has no channel with this version.",
    roomsVerGame: "Close the game first to switch versions.",
    roomsVerBusy: "Files are being updated - wait until it is done.",
    rjCancel: "Cancel",
    rjStarting: "Starting the game to join {name}…",
    rjWaitGame: "Waiting for the game to start…",
    rjAccepted: "The game took the request: {name}",
    rjWalking: "The game is going to its main menu…",
    rjJoining: "Connecting to {name}…",
    rjInLobby: "You are in the lobby {name}",
    rjFailed: "Could not join {name}: {why}",
    rjCancelled: "Join cancelled",
    rjNoPipe: "The game is running without the add-on “Join a lobby from the launcher”. Turn it on in Add-ons and restart the game.",
    rjOnlyWin: "Joining from the launcher works on Windows and Linux only.",
    rjNoGame: "Dawn of War II: Retribution is not found on this computer. Install it from Steam or choose its folder on Home, then try again.",
    rjAddonOff: "To join from a link, turn on the add-on “Join a lobby from the launcher” in Add-ons, then click the link again.",
    rjWhy_full: "the lobby is full",
    rjWhy_closed: "the lobby is gone or its game is starting",
    rjWhy_password: "it needs a password",
    rjWhy_version: "another version of the game or the mod",
    rjWhy_timeout: "the lobby did not answer",
    rjWhy_busy_search: "a search is on in Find a Game - stop it first",
    rjWhy_busy_match: "you are in a match",
    rjWhy_busy_join: "the game is joining another lobby",
    rjWhy_not_menu: "the game is not in its main menu - go there first",
    rjWhy_other_lobby: "you are in another lobby - leave it first",
    rjWhy_cancelled: "cancelled",
    rjWhy_game_closed: "the game closed",
    rjWhy_no_answer: "the game did not answer",
    rjWhy_no_game: "the game did not start",
    rjWhy_no_pipe: "the game has no add-on “Join a lobby from the launcher” - turn it on and restart the game",
    rjWhy_error: "the game could not join",
    rjHintRelay: "If it happens again, try once with {list} off in Add-ons.",
    rjFailedAsk: "Could not join the lobby",
    rjWrongAsk: "Another game is running",
    rjWrongVan: "This lobby plays vanilla Retribution, but Tevra is running.",
    rjWrongTevra: "This lobby plays Tevra, but vanilla Retribution is running.",
    rjWrongGo: "Join after I close it",
    rjCloseGame: "Close the game - then the launcher starts {game} and joins {name}.",
    rjWhy_wrong_game: "the other game is running (Tevra instead of vanilla, or vanilla instead of Tevra)",
    rjVanAddonOff: "To join vanilla lobbies, turn on the add-on “Join a lobby from the launcher” for vanilla in Add-ons, then click again.",
    rjVanNo: "This launcher does not start vanilla Retribution on this computer.",
    lvTurnOn: "Turn it on and watch",
    lvAsk: "Watch the match",
    lvAddonOff: "Watching needs the add-on “Watch running matches”: turn it on in Add-ons, then press Watch again.",
    lvWrongGame: "The other game is running. Close it first, then press Watch again.",
    lvBusy: "You are searching for a match or playing one.",
    lvStarting: "Starting the game to watch the match…",
    lvSent: "The game opens the match…",
    lvWaitGame: "Waiting for the game to start…",
    lvFetching: "The game is fetching the match…",
    lvLoading: "The match is loading in the game",
    lvFailed: "Could not open the match: {why}",
    lvWhy_no_match: "the match is over or not on our servers",
    lvWhy_server: "our server did not answer",
    lvWhy_busy_match: "the game is in a match or a replay - leave it first",
    lvWhy_busy_lobby: "the game is in a lobby - leave it first",
    lvWhy_start: "the game did not start the replay",
    lvWhy_file: "the replay file could not be written",
    lvWhy_no_pipe: "the game runs without the add-on “Watch running matches” - turn it on and restart the game",
    lvWhy_no_game: "the game did not start",
    lvWhy_wrong_game: "the other game is running",
    lvWhy_game_closed: "the game closed",
    lvWhy_no_answer: "the game did not answer",
  },
  ru: {
    roomsTitle: "Открытые лобби",
    roomsNote: "Лобби, которые игроки прямо сейчас собирают в игре. Заходите в них прямо отсюда.",
    roomsNone: "Сейчас никто не собирает игру.",
    roomsErr: "Список сейчас недоступен.",
    roomsFree: "свободно",
    roomsVan: "чистая игра",
    roomsOther: "другой мод",
    roomsObs: "Зрители",
    roomsPw: "пароль",
    roomsJoin: "Войти",
    roomsJoinBusy: "Вы ищете матч или играете его: остановите поиск (или доиграйте), затем снова нажмите «Войти»",
    rjLinkAsk: "Войти в лобби «{name}»? Это запустит игру.",
    rjLinkTitle: "Вход в лобби по ссылке",
    rjLinkGo: "Запустить и войти",
    rjBadId: "В лобби с этим номером из лаунчера не войти: {id}",
    roomsVerAsk: "Другая версия Tevra",
    roomsVerOther: "Эта игра создана на Tevra {v}, а у вас Tevra {mine}. С другой версией в неё не войти.",
    roomsVerUp: "Обновиться до Tevra {v}",
    roomsVerSw: "Перейти на Tevra {v}",
    roomsVerClose: "Закрыть",
    rjSwitchAsk: "Перейти в другое лобби?",
    rjSwitchText: "Сейчас вы в лобби «{a}». Выйти из него и войти в «{b}»?",
    rjSwitchHost: "Вы хост этого лобби: если вы выйдете, оно закроется для всех игроков в нём.",
    rjSwitchGo: "Выйти и войти",
    rjSwitchOld: "Вы в лобби «{a}». Чтобы переходить из лобби в лобби, нужно более новое дополнение «Вход в лобби из лаунчера» — пока выйдите из лобби сами.",
    rjLeaving: "Выходим из текущего лобби, затем входим в {name}…",
    rjCurLobby: "текущее лобби",
    roomsHere: "Вы здесь",
    roomsVerAfter: "Переходим на Tevra {v}. Когда закончится, нажмите «Войти» ещё раз.",
    roomsVerNoCh: "В лаунчере нет канала с этой версией.",
    roomsVerGame: "Сначала закройте игру, чтобы сменить версию.",
    roomsVerBusy: "Идёт обновление файлов — дождитесь окончания.",
    rjCancel: "Отмена",
    rjStarting: "Запускаем игру, чтобы войти в {name}…",
    rjWaitGame: "Ждём запуска игры…",
    rjAccepted: "Игра приняла запрос: {name}",
    rjWalking: "Игра переходит в главное меню…",
    rjJoining: "Подключаемся к {name}…",
    rjInLobby: "Вы в лобби {name}",
    rjFailed: "Не удалось войти в {name}: {why}",
    rjCancelled: "Вход отменён",
    rjNoPipe: "Игра запущена без дополнения «Вход в лобби из лаунчера». Включите его в «Дополнениях» и перезапустите игру.",
    rjOnlyWin: "Вход из лаунчера работает только в Windows и Linux.",
    rjNoGame: "Dawn of War II: Retribution не найдена на этом компьютере. Установите её через Steam или укажите её папку на Главной, затем попробуйте снова.",
    rjAddonOff: "Чтобы входить по ссылке, включите дополнение «Вход в лобби из лаунчера» в «Дополнениях» и нажмите на ссылку ещё раз.",
    rjWhy_full: "лобби заполнено",
    rjWhy_closed: "лобби исчезло или его игра уже начинается",
    rjWhy_password: "нужен пароль",
    rjWhy_version: "другая версия игры или мода",
    rjWhy_timeout: "лобби не ответило",
    rjWhy_busy_search: "в «Найти игру» идёт поиск — сначала остановите его",
    rjWhy_busy_match: "вы в матче",
    rjWhy_busy_join: "игра входит в другое лобби",
    rjWhy_not_menu: "игра не в главном меню — сначала перейдите туда",
    rjWhy_other_lobby: "вы в другом лобби — сначала выйдите из него",
    rjWhy_cancelled: "отменено",
    rjWhy_game_closed: "игра закрылась",
    rjWhy_no_answer: "игра не ответила",
    rjWhy_no_game: "игра не запустилась",
    rjWhy_no_pipe: "в игре нет дополнения «Вход в лобби из лаунчера» — включите его и перезапустите игру",
    rjWhy_error: "игра не смогла войти",
    rjHintRelay: "Если повторится, попробуйте один раз с выключенным {list} в «Дополнениях».",
    rjFailedAsk: "Не удалось войти в лобби",
    rjWrongAsk: "Запущена другая игра",
    rjWrongVan: "В этом лобби играют в чистый Retribution, а запущена Tevra.",
    rjWrongTevra: "В этом лобби играют в Tevra, а запущен чистый Retribution.",
    rjWrongGo: "Войти, когда я её закрою",
    rjCloseGame: "Закройте игру — тогда лаунчер запустит {game} и войдёт в {name}.",
    rjWhy_wrong_game: "запущена другая игра (Tevra вместо чистой или чистая вместо Tevra)",
    rjVanAddonOff: "Чтобы входить в лобби чистой игры, включите в «Дополнениях» дополнение «Вход в лобби из лаунчера» для чистой игры и нажмите ещё раз.",
    rjVanNo: "Этот лаунчер не запускает чистый Retribution на этом компьютере.",
    lvTurnOn: "Включить и смотреть",
    lvAsk: "Смотреть матч",
    lvAddonOff: "Для просмотра нужно дополнение «Просмотр идущих матчей»: включите его в «Дополнениях» и снова нажмите «Смотреть».",
    lvWrongGame: "Запущена другая игра. Сначала закройте её, затем снова нажмите «Смотреть».",
    lvBusy: "Вы ищете матч или играете.",
    lvStarting: "Запускаем игру, чтобы посмотреть матч…",
    lvSent: "Игра открывает матч…",
    lvWaitGame: "Ждём запуска игры…",
    lvFetching: "Игра загружает матч…",
    lvLoading: "Матч загружается в игре",
    lvFailed: "Не удалось открыть матч: {why}",
    lvWhy_no_match: "матч закончился или идёт не на наших серверах",
    lvWhy_server: "наш сервер не ответил",
    lvWhy_busy_match: "игра в матче или в повторе — сначала выйдите",
    lvWhy_busy_lobby: "игра в лобби — сначала выйдите из него",
    lvWhy_start: "игра не запустила повтор",
    lvWhy_file: "не удалось записать файл повтора",
    lvWhy_no_pipe: "игра запущена без дополнения «Просмотр идущих матчей» — включите его и перезапустите игру",
    lvWhy_no_game: "игра не запустилась",
    lvWhy_wrong_game: "запущена другая игра",
    lvWhy_game_closed: "игра закрылась",
    lvWhy_no_answer: "игра не ответила",
  },
  es: {
    roomsTitle: "Salas abiertas",
    roomsNote: "Salas que los jugadores están preparando ahora mismo en el juego. Únete directamente desde aquí.",
    roomsNone: "Ahora mismo nadie está preparando una partida.",
    roomsErr: "La lista no está disponible en este momento.",
    roomsFree: "libre",
    roomsVan: "original",
    roomsOther: "otro mod",
    roomsObs: "Espectadores",
    roomsPw: "contraseña",
  },
  fr: {
    roomsTitle: "Salons ouverts",
    roomsNote: "Les salons que des joueurs préparent en ce moment dans le jeu. Rejoignez-les directement d'ici.",
    roomsNone: "Personne ne prépare de partie en ce moment.",
    roomsErr: "La liste n'est pas disponible pour l'instant.",
    roomsFree: "libre",
    roomsVan: "jeu d'origine",
    roomsOther: "autre mod",
    roomsObs: "Spectateurs",
    roomsPw: "mot de passe",
  },
  de: {
    roomsTitle: "Offene Lobbys",
    roomsNote: "Lobbys, die Spieler gerade im Spiel einrichten. Tritt ihnen direkt von hier aus bei.",
    roomsNone: "Gerade richtet niemand ein Spiel ein.",
    roomsErr: "Die Liste ist gerade nicht verfügbar.",
    roomsFree: "frei",
    roomsVan: "Vanilla",
    roomsOther: "anderer Mod",
    roomsObs: "Zuschauer",
    roomsPw: "Passwort",
  },
});

/* ==== state ==== */

const ROOMS_HOST = 'https://ladder.tevra.gg'; // the community host before any answer names one
const ROOMS_EVERY_MS = 15000;
const RJ_HERE_MS = 45000;  // a signed-out player's own join counts this long
const RJ_GONE_MS = 40000;  // a lobby the game said we left is not believed from the list this long
const RM_RACE_KEYS = ['space_marines', 'chaos_marines', 'eldar', 'orks', 'tyranids', 'imperial_guard', 't_tau', 'z_unecron', 'ordo_malleus'];

const RM = { timer: 0, host: '', last: [], mine: null, gone: null, err: false }; // err: the last load failed
const RJ = { room: '', name: '', want: 'tevra', after: null, here: null, hide: 0 };
let RJ_MODAL = null;

/* ==== small helpers shared with the launcher rooms ==== */

function rmOwn(obj, key) { return !!obj && typeof obj === 'object' && Object.prototype.hasOwnProperty.call(obj, key); }

// A text key the current language or English has (own keys only: a word from outside never
// reaches an inherited member of the table).
function rmHasText(key) { return rmOwn(T[lang], key) || rmOwn(T.en, key); }

// The key's text when the table has it, else the word itself (both plain text).
function rmTextOr(key, word) { return rmHasText(key) ? t(key) : String(word == null ? '' : word); }

// A community host base as given by an answer: only an https address with a plain host part,
// without a trailing slash; anything else gives the empty text.
function rmHttpsBase(host) {
  const s = String(host == null ? '' : host).trim().replace(/\/+$/, '');
  return /^https:\/\/[A-Za-z0-9.-]+(:\d{1,5})?$/.test(s) ? s : '';
}

// Percent-encoding of one piece of an address, including the characters that could end a CSS
// url(...) or a quoted string around it.
function rmPct(s) {
  return encodeURIComponent(String(s == null ? '' : s)).replace(/[!'()*~]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

// A path under an asset base, each piece percent-encoded; "." and ".." pieces are dropped.
function roomAssetPath(path) {
  return String(path == null ? '' : path).split('/').filter((p) => p && p !== '.' && p !== '..').map(rmPct).join('/');
}

function roomsAssets() { return (rmHttpsBase(RM.host) || ROOMS_HOST) + '/tevra/assets/'; }

// Version parts: the runs of digits as numbers.
function rmVerParts(v) { return (String(v == null ? '' : v).match(/\d+/g) || []).map(Number); }
function rmVerTrim(parts) { const p = parts.slice(); while (p.length && p[p.length - 1] === 0) p.pop(); return p; }
function verSame(a, b) { return rmVerTrim(rmVerParts(a)).join('.') === rmVerTrim(rmVerParts(b)).join('.'); }
// -1, 0 or 1: part by part, a missing part counting as 0 (0.100 is newer than 0.46).
function rmVerCmp(a, b) {
  const x = rmVerParts(a);
  const y = rmVerParts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] || 0) - (y[i] || 0);
    if (d) return d > 0 ? 1 : -1;
  }
  return 0;
}
function verNewer(a, b) { return rmVerCmp(a, b) > 0; }

function rmComps() { return S && Array.isArray(S.components) ? S.components.filter((c) => c && typeof c === 'object') : []; }
function rmCompByBase(base) { return rmComps().find((c) => String(c.id == null ? '' : c.id).replace(/(_r\d+|_off)$/, '') === base); }
function rmOsJoins() { return !!S && (S.os === 'windows' || S.os === 'linux'); }
function roomsMe() { return CH.me && CH.me.signed_in && CH.me.steam ? String(CH.me.steam) : ''; }

// The pair of regional indicator symbols of a two-letter country code.
function rmFlag(code) {
  const s = String(code == null ? '' : code);
  if (!/^[A-Za-z]{2}$/.test(s)) return '';
  return String.fromCodePoint(...s.toUpperCase().split('').map((c) => 0x1F1E6 + c.charCodeAt(0) - 65));
}

/* Pictures of the community service (heroes, races, maps). Each address is asked once per run:
   one that failed is never asked again, since the lists are redrawn every 15 s and an unreachable
   host would otherwise be asked again and again. Where no picture can be had a placeholder
   stands. The page's policy allows no inline handlers: the handlers are attached by script. */
const RM_PICS = new Map(); // address -> 'ok' | 'bad' | 'wait' (asked, no answer yet)

function rmPicUsable(u) { return !!u && RM_PICS.get(u) !== 'bad'; }

// A picture from the first usable address, the others as its fallbacks in order; the
// placeholder when every address is known to fail.
function rmPicImg(cls, list, alt) {
  const usable = list.filter(rmPicUsable);
  if (!usable.length) return html`<span class="${cls} nopic"></span>`;
  return html`<img class="${cls}" src="${usable[0]}" data-fb="${usable.slice(1).join('|')}" alt="${alt || ''}">`;
}

// A box whose ground is a picture (data-pic): drawn once the picture is known to load, the
// placeholder when there is none or it failed.
function rmPicBox(cls, url) {
  return url ? html`<div class="${cls}" data-pic="${url}"></div>` : html`<div class="${cls} nopic"></div>`;
}

// Pictures with fallbacks (data-fb holds them in order, separated by "|"): a failed address is
// noted and the next usable one tried; with none left the placeholder takes the picture's place.
function rmBindFallbacks(box) {
  box.querySelectorAll('img[data-fb]').forEach((img) => {
    img.addEventListener('load', () => { const u = img.getAttribute('src'); if (u) RM_PICS.set(u, 'ok'); });
    img.addEventListener('error', () => {
      const failed = img.getAttribute('src');
      if (failed) RM_PICS.set(failed, 'bad');
      const rest = (img.dataset.fb || '').split('|').filter(rmPicUsable);
      if (!rest.length) {
        const ph = document.createElement('span');
        ph.className = (img.className ? img.className + ' ' : '') + 'nopic';
        img.replaceWith(ph);
        return;
      }
      img.dataset.fb = rest.slice(1).join('|');
      img.src = rest[0];
    });
  });
  rmBindPics(box);
}

function rmPicShow(el, url) {
  const state = RM_PICS.get(url);
  if (state === 'ok') el.style.backgroundImage = 'url("' + url.replace(/["\\\n]/g, encodeURIComponent) + '")';
  el.classList.toggle('nopic', state === 'bad');
}

// Boxes with a ground picture: a picture not asked yet is asked once (a probe image); when it
// answers, every box showing it now is drawn.
function rmBindPics(box) {
  box.querySelectorAll('[data-pic]').forEach((el) => {
    const url = el.dataset.pic;
    if (!RM_PICS.has(url)) {
      RM_PICS.set(url, 'wait');
      const probe = new Image();
      const done = (state) => {
        RM_PICS.set(url, state);
        document.querySelectorAll('[data-pic]').forEach((x) => { if (x.dataset.pic === url) rmPicShow(x, url); });
      };
      probe.addEventListener('load', () => done('ok'));
      probe.addEventListener('error', () => done('bad'));
      probe.src = url;
    }
    rmPicShow(el, url);
  });
}

// Names of players who are not in the chat: the player menu without the mention entry.
function rmBindNames(box) {
  box.querySelectorAll('.nm').forEach((el) => nickBind(el, el.dataset.steam || '', el.dataset.name || '', false, true));
}

const RM_DOOR_ICON = markup('<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="M14 3h5v18h-5"/><path d="M3 12h11"/><path d="M10 8l4 4-4 4"/></svg>');
const RM_EYE_ICON = markup('<svg class="ico" viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="1.8" aria-hidden="true"><path d="M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/></svg>');

/* ==== windows ==== */

function rmModalBox(title, lines, buttons) {
  const box = document.createElement('div');
  box.className = 'modal';
  const paras = lines.filter((l) => l != null && l !== '').map((l) => html`<p>${l}</p>`);
  box.innerHTML = html`<div class="box"><h3>${title}</h3>${paras}<div class="row">${
    buttons.map((b, i) => html`<button class="btn ${b.cls || ''}" data-i="${i}">${b.text}</button>`)}</div></div>`;
  document.body.appendChild(box);
  const first = box.querySelector('button');
  if (first) first.focus();
  return box;
}

// A question: resolves to the index of the button pressed, -1 for a click beside the box.
function askBox(title, lines, buttons) {
  return new Promise((resolve) => {
    const box = rmModalBox(title, lines, buttons);
    box.addEventListener('click', (e) => {
      const b = e.target.closest('button[data-i]');
      if (!b && e.target !== box) return;
      box.remove();
      resolve(b ? Number(b.dataset.i) : -1);
    });
  });
}

// The one error window of a join: a new one replaces the open one.
function rjModal(title, lines) {
  if (RJ_MODAL) RJ_MODAL.remove();
  const box = rmModalBox(title, lines, [{ text: t('roomsVerClose'), cls: 'gold' }]);
  RJ_MODAL = box;
  box.addEventListener('click', (e) => {
    if (!e.target.closest('button') && e.target !== box) return;
    box.remove();
    if (RJ_MODAL === box) RJ_MODAL = null;
  });
  return box;
}

/* ==== the join status line ==== */

function rjShow(text, kind, cancel) {
  const box = $('rjStatus');
  if (!box) return;
  clearTimeout(RJ.hide);
  RJ.hide = 0;
  box.classList.remove('hidden', 'ok', 'err');
  if (kind) box.classList.add(kind);
  $('rjText').textContent = text;
  $('rjCancel').classList.toggle('hidden', !cancel);
  if (kind) RJ.hide = setTimeout(() => box.classList.add('hidden'), kind === 'ok' ? 10000 : 30000);
}

function rjCancelClick() {
  RJ.after = null;
  invoke('room_join_cancel', {}).catch(() => {});
  rjShow(t('rjCancelled'), 'ok', false);
}

/* ==== the lobby list ==== */

function roomsWatch(name) {
  clearInterval(RM.timer);
  RM.timer = 0;
  if (name !== 'rooms') return;
  roomsLoad();
  RM.timer = setInterval(() => { if (!document.hidden) roomsLoad(); }, ROOMS_EVERY_MS);
}

function roomsList(ans) { return ans && Array.isArray(ans.rooms) ? ans.rooms.filter((r) => r && typeof r === 'object') : []; }

async function roomsLoad() {
  let ans;
  try { ans = await invoke('rooms_live', {}); } catch (e) {
    RM.err = true;
    roomsDraw();
    return;
  }
  RM.err = false;
  if (ans && typeof ans.host === 'string' && ans.host) RM.host = ans.host;
  RM.last = roomsList(ans);
  RM.mine = roomMine(RM.last);
  roomsDraw();
}

function roomsDraw() {
  const grid = $('roomsList');
  if (!grid) return;
  if (RM.err) {
    grid.innerHTML = html`<div class="note">${t('roomsErr')}</div>`;
    return;
  }
  $('roomsN').textContent = String(RM.last.length);
  grid.innerHTML = RM.last.length ? html`${RM.last.map(roomCard)}` : html`<div class="note">${t('roomsNone')}</div>`;
  rmBindFallbacks(grid);
  rmBindNames(grid);
  grid.querySelectorAll('.rjoin').forEach((b) => b.addEventListener('click', () => roomTry(b.dataset.id, b.dataset.name, b)));
}

function roomSeats(r) {
  const cap = Number(r.cap);
  if (cap > 0 && Number.isFinite(cap)) return Math.floor(cap);
  const m = /^(\d)p_/i.exec(String(r.map == null ? '' : r.map));
  return m ? Number(m[1]) : 0;
}

function roomIsObserver(p) { return !!p.observer || !(p.team === 0 || p.team === 1 || p.team == null); }

function roomPlayers(r) { return Array.isArray(r.players) ? r.players.filter((p) => p && typeof p === 'object') : []; }

function roomPlayerPic(p) {
  const race = typeof p.race === 'string' ? p.race : '';
  if (!race) return raceImg('random');
  const base = roomsAssets();
  const racePic = base + 'races/' + rmPct(race) + '.png';
  // The page's own race icon is the last resort when the service's pictures do not load.
  const ownPic = RM_RACE_KEYS.includes(race) ? 'icons/races/' + race + '.svg' : '';
  const hero = Number(p.hero);
  if (p.hero != null && Number.isInteger(hero) && hero >= 0) {
    return rmPicImg('race', [base + 'heroes/' + rmPct(race) + '_' + hero + '.png', racePic, ownPic], '');
  }
  return rmPicImg('race', [racePic, ownPic], '');
}

function roomNameBtn(p) {
  return html`<span class="nm" data-steam="${p.steam == null ? '' : String(p.steam)}" data-name="${p.name == null ? '' : String(p.name)}">${p.name == null || p.name === '' ? '—' : String(p.name)}</span>`;
}

function roomPlayerRow(p) {
  const rating = p.rating != null && p.rating !== '' ? html`<span class="rt">${String(p.rating)}</span>` : '';
  return html`<div class="rp${p.host ? ' host' : ''}">${roomPlayerPic(p)}${rmFlag(p.country)} ${roomNameBtn(p)}${rating}</div>`;
}

function roomJoinOn(game) {
  if (!rmOsJoins()) return false;
  const c = rmCompByBase('roomjoin');
  if (game === 'vanilla') return !!(S.vanilla_offered && c && c.enabled && c.vanilla_ok);
  return !!(S.roomjoin_dll || (c && c.enabled));
}

function meBusy() {
  const me = roomsMe();
  if (!me) return false;
  const list = (v) => (Array.isArray(v) ? v : []);
  if (list(LIVE.searching).some((p) => p && String(p.steam) === me)) return true;
  return list(LIVE.ingame).some((m) => m && (list(m.team1).concat(list(m.team2)).some((p) => p && String(p.steam) === me)
    || list(m.watchers).some((w) => String(w) === me)));
}

// The Join buttons follow the Online block's picture: dimmed while busy, never disabled.
function roomsJoinState() {
  const busy = meBusy();
  document.querySelectorAll('#roomsList .rjoin').forEach((b) => {
    b.classList.toggle('wait', busy);
    b.title = t(busy ? 'roomsJoinBusy' : 'roomsJoin');
    b.setAttribute('aria-label', b.title);
  });
}

function roomCard(r) {
  const seats = roomSeats(r);
  const per = seats ? Math.max(1, Math.round(seats / 2)) : 0;
  const players = roomPlayers(r);
  const obs = players.filter(roomIsObserver);
  const teams = [0, 1].map((n) => {
    const list = players.filter((p) => !roomIsObserver(p) && (p.team == null ? 0 : p.team) === n);
    const free = [];
    for (let i = list.length; i < per; i++) free.push(html`<div class="rp free">${t('roomsFree')}</div>`);
    return html`<div class="team">${list.map(roomPlayerRow)}${free}</div>`;
  });
  const obsCount = Math.max(Number(r.observers) || 0, obs.length);
  const unnamed = obsCount - obs.length;
  const obsLine = obsCount > 0 ? html`<div class="robs" title="${t('roomsObs')}">${RM_EYE_ICON} ${
    obs.length ? obs.map((p, i) => html`${i ? ' · ' : ''}${rmFlag(p.country)} ${roomNameBtn(p)}`) : String(obsCount)}${
    obs.length && unnamed > 0 ? ' +' + unnamed : ''}</div>` : '';
  const game = r.game;
  const gameTag = game === 'tevra' ? html`<span class="tag tevra">Tevra</span>`
    : game === 'vanilla' ? html`<span class="tag van">${t('roomsVan')}</span>`
      : game === 'other' ? html`<span class="tag oth">${t('roomsOther')}</span>` : '';
  const name = r.name == null || r.name === '' ? '—' : String(r.name);
  const id = r.id == null ? '' : String(r.id);
  const full = r.free != null && Number(r.free) <= 0;
  const canJoin = (game === 'tevra' || game === 'vanilla') && roomJoinOn(game) && !r.password && !full && id !== '';
  const busy = meBusy();
  const end = RM.mine && String(RM.mine.room) === id && id !== ''
    ? html`<span class="tag here">${t('roomsHere')}</span>`
    : canJoin ? html`<button class="rjoin${busy ? ' wait' : ''}" data-id="${id}" data-name="${r.name == null ? '' : String(r.name)}" title="${t(busy ? 'roomsJoinBusy' : 'roomsJoin')}" aria-label="${t(busy ? 'roomsJoinBusy' : 'roomsJoin')}">${RM_DOOR_ICON}</button>` : '';
  const mapName = r.map_title ? String(r.map_title)
    : String(r.map == null ? '' : r.map).replace(/^\d+p_/i, '').replace(/_/g, ' ');
  const count = seats ? ' · ' + players.length + '/' + seats : '';
  const mini = r.minimap ? roomsAssets() + roomAssetPath(r.minimap) : '';
  return html`<div class="room" data-id="${id}">${rmPicBox('mmap', mini)}<div class="rbody">
    <div class="rh">${r.mode ? html`<span class="tag">${String(r.mode)}</span>` : ''}${gameTag}${r.password ? html`<span class="tag">🔒</span>` : ''}<span class="rn" title="${name}">${name}</span>${end}</div>
    <div class="rmap">${mapName}${count}</div>
    <div class="teams">${teams}</div>${obsLine}${r.password ? html`<div class="rfoot">${t('roomsPw')}</div>` : ''}</div></div>`;
}

// The lobby the player is in, from the list.
function roomMine(rooms) {
  const now = Date.now();
  if (RM.gone && RM.gone.until <= now) RM.gone = null;
  const ignored = RM.gone ? String(RM.gone.room) : null;
  const me = roomsMe();
  if (me) {
    const r = rooms.find((x) => String(x.id) !== ignored && roomPlayers(x).some((p) => String(p.steam) === me));
    return r ? { room: String(r.id), name: r.name == null ? '' : String(r.name), ts: now, list: true } : null;
  }
  const h = RJ.here;
  if (h && String(h.room) !== ignored && now - h.ts < RJ_HERE_MS && rooms.some((x) => String(x.id) === String(h.room))) return h;
  return null;
}

function roomById(id) { return RM.last.find((r) => String(r.id) === String(id)); }

/* ==== joining ==== */

// The version the lobby was made on when it differs from the installed one; else empty.
function roomJoinWhy(r) {
  if (!r || !r.exact || r.game !== 'tevra') return '';
  const v = r.version == null ? '' : String(r.version);
  const mine = S && S.installed_version ? String(S.installed_version) : '';
  if (v && /^\d/.test(mine) && !verSame(v, mine)) return v;
  return '';
}

function roomVerOther(v) {
  const mine = S && S.installed_version ? String(S.installed_version) : '';
  const chans = S && S.config && Array.isArray(S.config.channels) ? S.config.channels : [];
  const ch = chans.find((c) => c && verSame(c.version, v));
  const why = !ch ? t('roomsVerNoCh') : S.game_running ? t('roomsVerGame') : S.busy ? t('roomsVerBusy') : '';
  const box = document.createElement('div');
  box.className = 'modal';
  const go = why ? '' : html`<button class="btn gold" data-act="go">${t(verNewer(v, mine) ? 'roomsVerUp' : 'roomsVerSw', { v })}</button>`;
  box.innerHTML = html`<div class="box"><h3>${t('roomsVerAsk')}</h3><p>${t('roomsVerOther', { v, mine })}</p>${
    why ? html`<p class="note">${why}</p>` : ''}<div class="row">${go}<button class="btn" data-act="close">${t('roomsVerClose')}</button></div></div>`;
  box.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-act]');
    if (!b && e.target !== box) return;
    box.remove();
    if (b && b.dataset.act === 'go' && ch) {
      switchTo(ch.id);
      toast(t('roomsVerAfter', { v }));
    }
  });
  document.body.appendChild(box);
  box.querySelector('button').focus();
}

function roomTry(id, name, btn) {
  if (!S) return;
  if (!rmOsJoins()) { rjShow(t('rjOnlyWin'), 'err'); return; }
  if (meBusy()) { rjShow(t('roomsJoinBusy'), 'err'); roomsJoinState(); return; }
  const r = roomById(id);
  const v = roomJoinWhy(r);
  if (v) { roomVerOther(v); return; }
  roomJoin(id, (r && r.name) || name, btn, false, r && r.game === 'vanilla' ? 'vanilla' : 'tevra');
}

function roomGameLabel(want) {
  return want === 'vanilla' ? (L(S && S.vanilla && S.vanilla.name) || t('vanillaName')) : 'Tevra';
}

function rjWrongGame(id, name, want) {
  const text = t(want === 'vanilla' ? 'rjWrongVan' : 'rjWrongTevra');
  askBox(t('rjWrongAsk'), [text], [{ text: t('rjWrongGo'), cls: 'gold' }, { text: t('rjCancel') }]).then((i) => {
    if (i !== 0) return;
    RJ.after = { id: String(id), name, want };
    rjShow(t('rjCloseGame', { game: roomGameLabel(want), name }), '', true);
  });
}

function roomPlayerGames(probe, want) {
  const games = probe && Array.isArray(probe.games) ? probe.games.filter((g) => g && typeof g === 'object') : [];
  return { all: games, mine: games.filter((g) => !g.kind || g.kind === want) };
}

// Starts the game in the mode `want` names ('vanilla' or 'tevra'), switching the launcher's mode
// first where it differs; when the switch fails, the game of the current mode starts.
async function rmStartGame(want) {
  if ((S.game_mode === 'vanilla' ? 'vanilla' : 'tevra') !== want) {
    try { const st = await invoke('set_game_mode', { mode: want }); if (st) S = st; render(); } catch (e) { /* the game in the current mode starts */ }
  }
  doPlay(false);
}

// The seconds a join (of a lobby, a launcher room, a watch) waits for the game's pipe: none while
// a game of the wanted mode runs (`ready`), 90 while another one runs, and 240 when the game has
// to be started, which this does. Also used by lroom.js.
async function rmGameWait(ready, running, want) {
  if (ready) return 0;
  if (running) return 90;
  await rmStartGame(want);
  return 240;
}

// `link` marks a join that a room link started: it asks before the game is started.
async function roomJoin(id, name, btn, leave, game, link) {
  if (!S) return;
  if (!rmOsJoins()) { rjShow(t('rjOnlyWin'), 'err'); return; }
  // Without the game nothing else matters (a room link opened on a computer without it).
  if (!S.game_found) { rjShow(t('rjNoGame'), 'err'); return; }
  if (meBusy()) { rjShow(t('roomsJoinBusy'), 'err'); roomsJoinState(); return; }
  const idText = String(id == null ? '' : id).trim();
  const num = /^\d{1,20}$/.test(idText) ? Number(idText) : NaN;
  if (!Number.isSafeInteger(num) || num <= 0) {
    // A number the page cannot carry exactly would join some other lobby: say so instead.
    rjShow(t('rjBadId', { id: idText.slice(0, 40) }), 'err');
    return;
  }
  if (btn) { btn.disabled = true; setTimeout(() => { btn.disabled = false; }, 2000); }
  const roomName = String(name == null ? '' : name);
  RJ.room = String(num);
  RJ.name = roomName;
  RJ.after = null;
  const listed = roomById(num);
  const want = game === 'vanilla' || game === 'tevra' ? game : (listed && listed.game === 'vanilla' ? 'vanilla' : 'tevra');
  RJ.want = want;
  if (want === 'vanilla' && !S.vanilla_offered) { rjShow(t('rjVanNo'), 'err'); return; }
  if (!roomJoinOn(want)) { rjShow(t(want === 'vanilla' ? 'rjVanAddonOff' : 'rjAddonOff'), 'err'); return; }
  try {
    const probe = (await invoke('room_join_probe', {})) || {};
    if (RJ.room !== String(num)) return; // a later join took over
    const g = roomPlayerGames(probe, want);
    if (probe.running && !g.mine.length && ((probe.running_kind && probe.running_kind !== want) || g.all.length)) {
      rjWrongGame(num, roomName, want);
      return;
    }
    const first = g.mine[0];
    const status = first && first.status && typeof first.status === 'object' ? first.status : {};
    let cur = null; // {room, name} of the lobby the player is in
    if (!first || status.screen === 'unknown') {
      if (probe.running && RM.mine) cur = { room: String(RM.mine.room), name: RM.mine.name };
    } else {
      const inRoom = Number(status.room);
      if (Number.isSafeInteger(inRoom) && inRoom > 0) {
        const r = roomById(inRoom);
        cur = { room: String(inRoom), name: r && r.name != null ? String(r.name) : '' };
      }
      if (RM.mine && (!cur || String(RM.mine.room) !== cur.room)) {
        RM.gone = { room: String(RM.mine.room), until: Date.now() + RJ_GONE_MS };
        RM.mine = null;
        RJ.here = null;
      }
    }
    if (cur && cur.room === String(num)) {
      RJ.here = { room: String(num), name: roomName, ts: Date.now() };
      rjShow(t('rjInLobby', { name: roomName }), 'ok');
      roomsLoad();
      return;
    }
    if (cur && !leave) {
      const a = cur.name || t('rjCurLobby');
      if (!(Number(status.proto) >= 2)) { rjShow(t('rjSwitchOld', { a }), 'err'); return; }
      const me = roomsMe();
      const curRoom = roomById(cur.room);
      const host = !!(me && curRoom && roomPlayers(curRoom).some((p) => String(p.steam) === me && p.host));
      const i = await askBox(t('rjSwitchAsk'), [t('rjSwitchText', { a, b: roomName }), host ? t('rjSwitchHost') : ''],
        [{ text: t('rjSwitchGo'), cls: host ? 'red' : 'gold' }, { text: t('rjCancel') }]);
      if (i !== 0) return;
      leave = true;
    }
    let wait = 0;
    if (!g.mine.length) {
      if (probe.running && !probe.young) { rjShow(t('rjNoPipe'), 'err'); return; }
      if (probe.running) {
        wait = 90;
        rjShow(t('rjWaitGame'), '', true);
      } else {
        if (link) {
          const i = await askBox(t('rjLinkTitle'), [t('rjLinkAsk', { name: roomName || '#' + num })], [{ text: t('rjLinkGo'), cls: 'gold' }, { text: t('rjCancel') }]);
          if (i !== 0 || RJ.room !== String(num)) return;
        }
        wait = 240;
        rjShow(t('rjStarting', { name: roomName }), '', true);
        await rmStartGame(want);
      }
    }
    await invoke('room_join', { id: num, name: roomName, wait, leave: !!leave, game: want });
  } catch (e) {
    rjShow(errText(e), 'err');
  }
}

function roomRelayAddons() {
  return rmComps().filter((c) => /^(relay|relay_fwd|relay_r\d+)$/.test(String(c.id)) && c.enabled && (!VAN() || c.vanilla_ok));
}

function onRoomJoin(p) {
  if (!p || typeof p !== 'object') return;
  if (p.room != null && String(p.room) !== RJ.room) return;
  const name = RJ.name;
  const ev = typeof p.ev === 'string' ? p.ev : '';
  const steps = { waiting_game: 'rjWaitGame', accepted: 'rjAccepted', walking: 'rjWalking', leaving: 'rjLeaving', joining: 'rjJoining' };
  if (rmOwn(steps, ev)) { rjShow(t(steps[ev], { name }), '', true); return; }
  if (ev === 'in_lobby') {
    RJ.here = { room: RJ.room, name, ts: Date.now() };
    rjShow(t('rjInLobby', { name }), 'ok');
    roomsLoad();
    return;
  }
  if (ev !== 'failed') return;
  const reason = typeof p.reason === 'string' ? p.reason : '';
  if (reason === 'no_pipe') {
    rjShow(t('rjNoPipe'), 'err');
    rjModal(t('rjFailedAsk'), [t('rjNoPipe')]);
    return;
  }
  if (reason === 'wrong_game') { rjWrongGame(RJ.room, name, RJ.want || 'tevra'); return; }
  const why = reason && rmHasText('rjWhy_' + reason) ? t(`rjWhy_${reason}`) : t('rjWhy_error');
  let hint = '';
  if (reason === 'timeout' || reason === 'no_answer') {
    const relays = roomRelayAddons();
    if (relays.length) hint = t('rjHintRelay', { list: relays.map((c) => '«' + (L(c.name) || String(c.id)) + '»').join(', ') });
  }
  const text = typeof p.text === 'string' && p.text ? ' (' + p.text + ')' : '';
  const msg = t('rjFailed', { name, why }) + text;
  const cancelled = reason === 'cancelled';
  rjShow(hint ? msg + ' ' + hint : msg, cancelled ? 'ok' : 'err');
  if (!cancelled) rjModal(t('rjFailedAsk'), [msg, hint]);
}

/* ==== room links ==== */

async function roomLinkOpen(link) {
  if (!link || typeof link !== 'object') return;
  const tab = document.querySelector('nav .tab[data-view=rooms]');
  if (tab) tab.click();
  if (!rmOsJoins()) { rjShow(t('rjOnlyWin'), 'err'); return; }
  const id = link.id == null ? '' : String(link.id);
  let game = link.game === 'vanilla' || link.game === 'tevra' ? link.game : '';
  if (!game) {
    try { const ans = await invoke('rooms_live', {}); if (ans && typeof ans.host === 'string' && ans.host) RM.host = ans.host; RM.last = roomsList(ans); } catch (e) { /* the list stays */ }
    const r = roomById(id);
    game = r && r.game === 'vanilla' ? 'vanilla' : 'tevra';
  }
  roomJoin(id, typeof link.name === 'string' ? link.name : '', null, false, game, true);
}

/* ==== watching a running match ==== */

async function liveWatch(id, game) {
  if (!S) return;
  if (!rmOsJoins()) { toast(t('rjOnlyWin'), true); return; }
  if (meBusy()) { toast(t('lvBusy'), true); return; }
  const want = game === 'vanilla' ? 'vanilla' : 'tevra';
  if (want === 'vanilla' && !S.vanilla_offered) { rjModal(t('lvAsk'), [t('rjVanNo')]); return; }
  try {
    let probe = (await invoke('live_watch_probe', {})) || {};
    const c = rmCompByBase('livereplay');
    if (!c || !c.enabled || (want === 'vanilla' && !c.vanilla_ok)) {
      if (!c || (want === 'vanilla' && !c.vanilla_ok) || probe.running) { rjModal(t('lvAsk'), [t('lvAddonOff')]); return; }
      const i = await askBox(t('lvAsk'), [t('lvAddonOff')], [{ text: t('lvTurnOn'), cls: 'gold' }, { text: t('rjCancel') }]);
      if (i !== 0) return;
      await invoke('set_component', { id: c.id, on: true });
      try { await reload(); } catch (e) { /* the last status stays */ }
      probe = {};
    }
    const g = roomPlayerGames(probe, want);
    if (probe.running && !g.mine.length && g.all.length) { rjModal(t('lvAsk'), [t('lvWrongGame')]); return; }
    const wait = await rmGameWait(g.mine.length > 0, probe.running, want);
    toast(t(g.mine.length ? 'lvSent' : 'lvStarting'));
    const base = rmHttpsBase(LIVE.host) || ROOMS_HOST;
    await invoke('live_watch', { id: String(id), game: want, base, wait });
  } catch (e) { failToast(e); }
}

function onLiveWatch(p) {
  if (!p || typeof p !== 'object') return;
  const ev = typeof p.ev === 'string' ? p.ev : '';
  if (ev === 'waiting_game') toast(t('lvWaitGame'));
  else if (ev === 'accepted' || ev === 'fetching') toast(t('lvFetching'));
  else if (ev === 'starting' || ev === 'playing') toast(t('lvLoading'));
  else if (ev === 'failed') {
    const reason = typeof p.reason === 'string' ? p.reason : '';
    const why = reason ? rmTextOr('lvWhy_' + reason, reason) : '?';
    rjModal(t('lvAsk'), [t('lvFailed', { why })]);
  }
}

/* ==== the view ==== */

function bindLobbies() {
  const c = $('rjCancel');
  if (c) c.addEventListener('click', rjCancelClick);
}

registerView('lobbies', {
  bind: bindLobbies,
  render() { if (RM.err || RM.last.length || $('roomsN').textContent) roomsDraw(); },
  viewShown: roomsWatch,
  roomLink: roomLinkOpen,
  gameClosed() {
    const a = RJ.after;
    if (!a) return;
    RJ.after = null;
    setTimeout(() => roomJoin(a.id, a.name, null, false, a.want), 1500);
  },
  events: { room_join: onRoomJoin, live_watch: onLiveWatch },
});
