/* Home: the chat, the player's own card and the Online block. */

addTexts({
  en: {
    chToday: "Today",
    chYesterday: "Yesterday",
    chNeedBrowser: "This Steam account signed in from another computer: confirm once in the browser.",
    chNoSteam: "Steam is not running here: signing in through the browser.",
    chLoginFail: "Could not sign in. Press “Send logs” in Settings so we can see why.",
    chNoServer: "Could not sign in: this launcher has no address of the players' server. Install the launcher from the official download page.",
    chLoginAs: "Sign in as {name}",
    onMin: "{n} min",
    chWaiting: "Waiting for the Steam sign-in in the browser…",
    chCancel: "Cancel",
    prNote: "Sign in with Steam to chat, see your rating and join launcher rooms.",
    prGames: "Games: {n} · {pct}% won",
    prNoGames: "No ladder games this season yet",
    nickStats: "Player stats",
    nickSteam: "Steam profile",
    chSending: "Sending…",
    chNotSent: "Not sent",
    chRetry: "Retry",
    chDelete: "Delete",
    chOrig: "Original",
    onWatcher: "spectator",
    onWatchers: "Spectators",
    chAll: "General",
    chDev: "Developers",
    chLogin: "Sign in with Steam",
    chLogout: "Sign out",
    chSignInToWrite: "Sign in with Steam to write in the chat.",
    chPlaceholder: "Message… (Enter sends, Shift+Enter a new line)",
    chMembers: "In the launcher",
    chEmpty: "Quiet here. Say hi!",
    chOffline: "No connection to the chat server, trying again…",
    chWaitLogin: "Sign in with Steam in the browser, then come back here.",
    st_menu: "in the menu",
    st_game: "in the game",
    st_search: "looking for a game",
    st_match: "in a match",
    chSignedIn: "Signed in as {name}",
    fbName: "Your name:",
    onTag: "Mention in the chat",
    myStats: "My stats",
    online: "Online",
    onSearching: "Looking for a game",
    onStateCreating: "Getting ready",
    onStatePlaying: "Playing",
    lvWatch: "Watch",
    lvTitle: "Watch this match live in the game",
    onNobody: "Nobody is looking for a game. Start the game and press “Find a Game”.",
    onOffline: "No connection to the ladder server, trying again…",
    onLoading: "Loading who is online…",
    onLadder: "Ladder and match history ›",
    race_space_marines: "Space Marines",
    race_chaos_marines: "Chaos",
    race_eldar: "Eldar",
    race_orks: "Orks",
    race_tyranids: "Tyranids",
    race_imperial_guard: "Imperial Guard",
    race_t_tau: "Tau",
    race_z_unecron: "Necrons",
    race_ordo_malleus: "Ordo Malleus",
    race_random: "Random race",
    onInMatchH: "In a match",
  },
  ru: {
    chToday: "Сегодня",
    chYesterday: "Вчера",
    chNeedBrowser: "С этой учётной записью Steam входили с другого компьютера: подтвердите один раз в браузере.",
    chNoSteam: "Steam здесь не запущен: вход через браузер.",
    chLoginFail: "Не удалось войти. Нажмите «Отправить логи» в настройках, чтобы мы увидели причину.",
    chNoServer: "Не удалось войти: у этого лаунчера нет адреса сервера игроков. Установите лаунчер с официальной страницы загрузки.",
    chLoginAs: "Войти как {name}",
    onMin: "{n} мин",
    chWaiting: "Ждём входа через Steam в браузере…",
    chCancel: "Отмена",
    prNote: "Войдите через Steam, чтобы писать в чат, видеть свой рейтинг и заходить в комнаты лаунчера.",
    prGames: "Игр: {n} · побед {pct}%",
    prNoGames: "В этом сезоне ещё нет игр в ладдере",
    nickStats: "Статистика игрока",
    nickSteam: "Профиль Steam",
    chSending: "Отправка…",
    chNotSent: "Не отправлено",
    chRetry: "Повторить",
    chDelete: "Удалить",
    chOrig: "Оригинал",
    onWatcher: "зритель",
    onWatchers: "Зрители",
    chAll: "Общий",
    chDev: "Разработчики",
    chLogin: "Войти через Steam",
    chLogout: "Выйти",
    chSignInToWrite: "Войдите через Steam, чтобы писать в чат.",
    chPlaceholder: "Сообщение… (Enter — отправить, Shift+Enter — новая строка)",
    chMembers: "В лаунчере",
    chEmpty: "Тут тихо. Поздоровайтесь!",
    chOffline: "Нет связи с сервером чата, пробуем снова…",
    chWaitLogin: "Войдите через Steam в браузере и возвращайтесь сюда.",
    st_menu: "в меню",
    st_game: "в игре",
    st_search: "ищет игру",
    st_match: "в матче",
    chSignedIn: "Вы вошли как {name}",
    fbName: "Ваше имя:",
    onTag: "Упомянуть в чате",
    myStats: "Моя статистика",
    online: "Онлайн",
    onSearching: "Ищут игру",
    onStateCreating: "Готовятся",
    onStatePlaying: "Играют",
    lvWatch: "Смотреть",
    lvTitle: "Смотреть этот матч в игре вживую",
    onNobody: "Никто не ищет игру. Запустите игру и нажмите «Найти игру».",
    onOffline: "Нет связи с сервером ладдера, пробуем снова…",
    onLoading: "Загружаем, кто в сети…",
    onLadder: "Ладдер и история матчей ›",
    race_space_marines: "Космодесант",
    race_chaos_marines: "Хаос",
    race_eldar: "Эльдары",
    race_orks: "Орки",
    race_tyranids: "Тираниды",
    race_imperial_guard: "Имперская гвардия",
    race_t_tau: "Тау",
    race_z_unecron: "Некроны",
    race_ordo_malleus: "Ордо Маллеус",
    race_random: "Случайная раса",
    onInMatchH: "В матче",
  },
  es: {
    chToday: "Hoy",
    chYesterday: "Ayer",
    chNeedBrowser: "Esta cuenta de Steam inició sesión desde otro equipo: confírmalo una vez en el navegador.",
    chNoSteam: "Steam no está abierto aquí: se inicia sesión a través del navegador.",
    chLoginFail: "No se pudo iniciar sesión. Pulsa «Enviar registros» en Ajustes para que veamos por qué.",
    chNoServer: "No se pudo iniciar sesión: este launcher no tiene la dirección del servidor de jugadores. Instala el launcher desde la página oficial de descarga.",
    chLoginAs: "Entrar como {name}",
    onMin: "{n} min",
    chWaiting: "Esperando el inicio de sesión de Steam en el navegador…",
    chCancel: "Cancelar",
    prNote: "Inicia sesión con Steam para chatear, ver tu puntuación y entrar en las salas del launcher.",
    prGames: "Partidas: {n} · {pct}% ganadas",
    prNoGames: "Aún no hay partidas de ladder esta temporada",
    nickStats: "Estadísticas del jugador",
    nickSteam: "Perfil de Steam",
    chSending: "Enviando…",
    chNotSent: "No enviado",
    chRetry: "Reintentar",
    chDelete: "Borrar",
    chOrig: "Original",
    onWatcher: "espectador",
    onWatchers: "Espectadores",
    chAll: "General",
    chDev: "Desarrolladores",
    chLogin: "Entrar con Steam",
    chLogout: "Cerrar sesión",
    chSignInToWrite: "Inicia sesión con Steam para escribir en el chat.",
    chPlaceholder: "Mensaje… (Intro envía, Mayús+Intro, nueva línea)",
    chMembers: "En el launcher",
    chEmpty: "Esto está tranquilo. ¡Saluda!",
    chOffline: "Sin conexión con el servidor del chat, reintentando…",
    chWaitLogin: "Inicia sesión con Steam en el navegador y vuelve aquí.",
    st_menu: "en el menú",
    st_game: "en el juego",
    st_search: "buscando partida",
    st_match: "en una partida",
    chSignedIn: "Sesión iniciada como {name}",
    fbName: "Tu nombre:",
    onTag: "Mencionar en el chat",
    myStats: "Mis estadísticas",
    online: "En línea",
    onSearching: "Buscando partida",
    onStateCreating: "Preparándose",
    onStatePlaying: "Jugando",
    lvWatch: "Ver",
    onNobody: "Nadie busca partida. Abre el juego y pulsa «Buscar partida».",
    onOffline: "Sin conexión con el servidor del ladder, reintentando…",
    onLoading: "Cargando quién está en línea…",
    onLadder: "Ladder e historial de partidas ›",
    race_space_marines: "Marines Espaciales",
    race_chaos_marines: "Caos",
    race_eldar: "Eldar",
    race_orks: "Orkos",
    race_tyranids: "Tiránidos",
    race_imperial_guard: "Guardia Imperial",
    race_t_tau: "Tau",
    race_z_unecron: "Necrones",
    race_ordo_malleus: "Ordo Malleus",
    race_random: "Raza aleatoria",
    onInMatchH: "En partida",
  },
  fr: {
    chToday: "Aujourd'hui",
    chYesterday: "Hier",
    chNeedBrowser: "Ce compte Steam s'est connecté depuis un autre ordinateur : confirmez une fois dans le navigateur.",
    chNoSteam: "Steam n'est pas lancé ici : connexion par le navigateur.",
    chLoginFail: "Connexion impossible. Cliquez sur « Envoyer les journaux » dans les Paramètres pour que nous voyions pourquoi.",
    chNoServer: "Connexion impossible : ce launcher n'a pas l'adresse du serveur des joueurs. Installez le launcher depuis la page de téléchargement officielle.",
    chLoginAs: "Se connecter en tant que {name}",
    onMin: "{n} min",
    chWaiting: "En attente de la connexion Steam dans le navigateur…",
    chCancel: "Annuler",
    prNote: "Connectez-vous avec Steam pour discuter, voir votre classement et rejoindre les salons du launcher.",
    prGames: "Parties : {n} · {pct} % gagnées",
    prNoGames: "Pas encore de parties classées cette saison",
    nickStats: "Statistiques du joueur",
    nickSteam: "Profil Steam",
    chSending: "Envoi…",
    chNotSent: "Non envoyé",
    chRetry: "Réessayer",
    chDelete: "Supprimer",
    chOrig: "Original",
    onWatcher: "spectateur",
    onWatchers: "Spectateurs",
    chAll: "Général",
    chDev: "Développeurs",
    chLogin: "Se connecter avec Steam",
    chLogout: "Se déconnecter",
    chSignInToWrite: "Connectez-vous avec Steam pour écrire dans le chat.",
    chPlaceholder: "Message… (Entrée envoie, Maj+Entrée pour une nouvelle ligne)",
    chMembers: "Dans le launcher",
    chEmpty: "C'est calme ici. Dites bonjour !",
    chOffline: "Pas de connexion au serveur du chat, nouvel essai…",
    chWaitLogin: "Connectez-vous avec Steam dans le navigateur, puis revenez ici.",
    st_menu: "dans le menu",
    st_game: "dans le jeu",
    st_search: "cherche une partie",
    st_match: "en partie",
    chSignedIn: "Connecté en tant que {name}",
    fbName: "Votre nom :",
    onTag: "Mentionner dans le chat",
    myStats: "Mes statistiques",
    online: "En ligne",
    onSearching: "Cherchent une partie",
    onStateCreating: "En préparation",
    onStatePlaying: "En jeu",
    lvWatch: "Regarder",
    onNobody: "Personne ne cherche de partie. Lancez le jeu et cliquez sur « Trouver une partie ».",
    onOffline: "Pas de connexion au serveur du ladder, nouvel essai…",
    onLoading: "Chargement des joueurs en ligne…",
    onLadder: "Ladder et historique des parties ›",
    race_space_marines: "Space Marines",
    race_chaos_marines: "Chaos",
    race_eldar: "Eldars",
    race_orks: "Orks",
    race_tyranids: "Tyranides",
    race_imperial_guard: "Garde Impériale",
    race_t_tau: "Tau",
    race_z_unecron: "Nécrons",
    race_ordo_malleus: "Ordo Malleus",
    race_random: "Race aléatoire",
    onInMatchH: "En partie",
  },
  de: {
    chToday: "Heute",
    chYesterday: "Gestern",
    chNeedBrowser: "Dieses Steam-Konto hat sich von einem anderen Computer angemeldet: Bestätige einmal im Browser.",
    chNoSteam: "Steam läuft hier nicht: Anmeldung über den Browser.",
    chLoginFail: "Anmeldung fehlgeschlagen. Klicke in den Einstellungen auf „Logs senden“, damit wir sehen, warum.",
    chNoServer: "Anmeldung fehlgeschlagen: Dieser Launcher kennt die Adresse des Spielerservers nicht. Installiere den Launcher von der offiziellen Download-Seite.",
    chLoginAs: "Als {name} anmelden",
    onMin: "{n} Min.",
    chWaiting: "Warte auf die Steam-Anmeldung im Browser…",
    chCancel: "Abbrechen",
    prNote: "Melde dich mit Steam an, um zu chatten, deine Wertung zu sehen und Launcher-Räumen beizutreten.",
    prGames: "Spiele: {n} · {pct} % gewonnen",
    prNoGames: "Diese Saison noch keine Ladder-Spiele",
    nickStats: "Spielerstatistik",
    nickSteam: "Steam-Profil",
    chSending: "Wird gesendet…",
    chNotSent: "Nicht gesendet",
    chRetry: "Erneut versuchen",
    chDelete: "Löschen",
    chOrig: "Original",
    onWatcher: "Zuschauer",
    onWatchers: "Zuschauer",
    chAll: "Allgemein",
    chDev: "Entwickler",
    chLogin: "Mit Steam anmelden",
    chLogout: "Abmelden",
    chSignInToWrite: "Melde dich mit Steam an, um im Chat zu schreiben.",
    chPlaceholder: "Nachricht… (Enter sendet, Umschalt+Enter neue Zeile)",
    chMembers: "Im Launcher",
    chEmpty: "Ruhig hier. Sag Hallo!",
    chOffline: "Keine Verbindung zum Chat-Server, neuer Versuch…",
    chWaitLogin: "Melde dich im Browser mit Steam an und komm dann hierher zurück.",
    st_menu: "im Menü",
    st_game: "im Spiel",
    st_search: "sucht ein Spiel",
    st_match: "im Match",
    chSignedIn: "Angemeldet als {name}",
    fbName: "Dein Name:",
    onTag: "Im Chat erwähnen",
    myStats: "Meine Statistik",
    online: "Online",
    onSearching: "Suchen ein Spiel",
    onStateCreating: "Macht sich bereit",
    onStatePlaying: "Spielt",
    lvWatch: "Zuschauen",
    onNobody: "Niemand sucht ein Spiel. Starte das Spiel und klicke auf „Spiel suchen“.",
    onOffline: "Keine Verbindung zum Ladder-Server, neuer Versuch…",
    onLoading: "Lade, wer online ist…",
    onLadder: "Ladder und Spielverlauf ›",
    race_space_marines: "Space Marines",
    race_chaos_marines: "Chaos",
    race_eldar: "Eldar",
    race_orks: "Orks",
    race_tyranids: "Tyraniden",
    race_imperial_guard: "Imperiale Armee",
    race_t_tau: "Tau",
    race_z_unecron: "Necrons",
    race_ordo_malleus: "Ordo Malleus",
    race_random: "Zufällige Rasse",
    onInMatchH: "Im Match",
  },
});

// The chat's memory: the open tab, the lists per key, the send queue and the sign-in.
Object.assign(CH, {
  room: 'all', chatRoom: 'all', feed: false, msgs: {}, full: {}, unread: {}, older: false, shown: false,
  out: [], pumping: false, pinged: new Set(), prof: null, waiting: false, lang: '',
  loadErr: {}, // list keys whose last load failed
});

const CH_ROOMS = ['all', 'ru', 'en', 'dev'];
const CH_PAGE = 100;
const CH_SENT_KEEP_MS = 300000;   // a "sent" entry waits this long for its copy from the server
const CH_SENT_STALE_S = 600;      // at start, older "sent" entries are in the history by now
const CH_RETRY_MS = [2000, 5000, 10000];
const CH_RETRY_AFTER_MAX_MS = 120000; // the server's own wait, bounded

function chKey(room) {
  if (CH.feed) return 'feed';
  return room === 'ru' || room === 'en' ? room : 'all';
}

function chKeys() { return CH.feed ? ['feed'] : ['all', 'ru', 'en']; }

function chOpenKey() { return chKey(CH.room === 'dev' ? CH.chatRoom : CH.room); }

// A message as the page keeps it; anything without a whole-number id is dropped.
function chClean(m) {
  if (!m || typeof m !== 'object') return null;
  const id = finiteNum(m.id);
  if (id == null || !Number.isInteger(id) || id < 0) return null;
  const out = {
    id, room: str(m.room), steam: str(m.steam), name: str(m.name), avatar: str(m.avatar),
    text: str(m.text), ts: chTime(m.ts), cid: str(m.cid),
  };
  if (ownKey(m, 'orig')) out.orig = str(m.orig);
  if (ownKey(m, 'ru')) out.ru = str(m.ru);
  if (ownKey(m, 'en')) out.en = str(m.en);
  return out;
}

// Unix seconds a Date can hold; anything else counts as unknown (0).
function chTime(v) {
  const n = finiteNum(v);
  return n != null && n >= 0 && n < 8.64e12 ? n : 0;
}

function chSrc(m) { return m.orig != null && m.orig !== '' ? m.orig : m.text; }

function chShownText(m, tab) {
  const src = chSrc(m);
  if (tab === 'ru' && m.ru) return m.ru;
  if (tab === 'en' && m.en) return m.en;
  return src;
}

function chMine(m) { return !!(CH.me && CH.me.signed_in && CH.me.steam && str(CH.me.steam) === m.steam); }

function reEsc(s) { return String(s).replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }

// "@name" counts only for the whole name: a letter, digit or underscore right after it means a
// longer name ("@Abc" is no mention of "Ab").
const CH_NAME_END = '(?![\\p{L}\\p{N}_])';

function chMentionsMe(m) {
  const me = CH.me;
  if (!me || !me.signed_in || !me.name || chMine(m)) return false;
  return new RegExp('@' + reEsc(str(me.name)) + CH_NAME_END, 'iu').test(chSrc(m));
}

function chIndex(list, id) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) { const mid = (lo + hi) >> 1; if (list[mid].id < id) lo = mid + 1; else hi = mid; }
  return lo;
}

function chStore() {
  PageLocalStorage.setJSON('chOut', CH.out.map((o) => ({ cid: o.cid, room: o.room, text: o.text, ts: o.ts, state: o.state, id: o.id })));
}

function chDrop(entry) {
  const at = CH.out.indexOf(entry);
  if (at >= 0) CH.out.splice(at, 1);
}

function chPut(key, messages, live) {
  const list = CH.msgs[key] || (CH.msgs[key] = []);
  let fresh = false;
  let beep = false;
  let queue = false;
  for (const raw of Array.isArray(messages) ? messages : []) {
    const m = chClean(raw);
    if (!m) continue;
    const at = chIndex(list, m.id);
    if (at < list.length && list[at].id === m.id) { list[at] = m; continue; }
    list.splice(at, 0, m);
    fresh = true;
    const qi = CH.out.findIndex((o) => (m.cid && o.cid === m.cid) || (o.id != null && o.id === m.id) ||
      (o.state === 'sent' && chMine(m) && chSrc(m) === o.text && Math.abs(m.ts - o.ts) < 120));
    if (qi >= 0) { CH.out.splice(qi, 1); queue = true; }
    if (live && !CH.pinged.has(m.id) && chMentionsMe(m)) { CH.pinged.add(m.id); beep = true; }
  }
  if (queue) chStore();
  if (beep) chBeep();
  return fresh;
}

function chFeedSeen(messages) {
  if (CH.feed || !(Array.isArray(messages) && messages.some((m) => ownKey(m, 'orig')))) return;
  CH.feed = true;
  const merged = [];
  const seen = new Set();
  for (const k of ['all', 'ru', 'en']) {
    for (const m of CH.msgs[k] || []) if (!seen.has(m.id)) { seen.add(m.id); merged.push(m); }
    delete CH.msgs[k];
  }
  CH.msgs.feed = merged.sort((a, b) => a.id - b.id);
  CH.full = {};
  CH.unread = {};
  chUnread();
}

async function chLoad(key, how) {
  const room = key === 'feed' ? 'all' : key;
  const have = CH.msgs[key] || [];
  let query = 'limit=' + CH_PAGE;
  if (how === 'older' && have.length) query = 'limit=' + CH_PAGE + '&before=' + have[0].id;
  else if (how === 'new' && have.length) query = 'after=' + have[have.length - 1].id;
  if (how === 'older') CH.older = true;
  let r;
  try {
    r = await invoke('c_api', { path: 'msgs?room=' + encodeURIComponent(room) + '&' + query });
  } catch (e) {
    if (how === 'older') { CH.older = false; return; }
    // A list that could not be loaded is not an empty room: it says so until a load succeeds.
    const failed = CH.feed ? 'feed' : key;
    const was = !!CH.loadErr[failed];
    CH.loadErr[failed] = true;
    if (!was && CH.room !== 'dev' && chOpenKey() === failed) chRender(false, false);
    return;
  }
  const msgs = Array.isArray(r && r.msgs) ? r.msgs : [];
  const wasFeed = CH.feed;
  chFeedSeen(msgs);
  const target = CH.feed ? 'feed' : key;
  const existed = !!CH.msgs[target];
  let changed = chPut(target, msgs, how === 'new') || !existed || wasFeed !== CH.feed || !!CH.loadErr[target] || !!CH.loadErr[key];
  delete CH.loadErr[target];
  delete CH.loadErr[key];
  const gone = new Set((Array.isArray(r && r.deleted) ? r.deleted : []).map(num).filter((x) => x != null));
  if (gone.size) {
    const list = CH.msgs[target];
    const kept = list.filter((m) => !gone.has(m.id));
    if (kept.length !== list.length) { CH.msgs[target] = kept; changed = true; }
  }
  if (how === 'older') {
    if (msgs.length < CH_PAGE) CH.full[target] = true;
    CH.older = false;
  }
  if (CH.room !== 'dev' && chOpenKey() === target && (changed || !CH.shown)) chRender(false, how === 'older');
}

/* ==== drawing the list ==== */

function chDayTitle(d) {
  const now = new Date();
  const start = (x) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const days = Math.round((start(now) - start(d)) / 86400000);
  if (days === 0) return t('chToday');
  if (days === 1) return t('chYesterday');
  const opts = { day: 'numeric', month: 'long' };
  if (d.getFullYear() !== now.getFullYear()) opts.year = 'numeric';
  try { return d.toLocaleDateString(lang, opts); } catch (e) { return d.toLocaleDateString('en', opts); }
}

function chFullTime(d) {
  try { return d.toLocaleString(lang); } catch (e) { return d.toLocaleString('en'); }
}

function two(n) { return String(n).padStart(2, '0'); }

// The escaped text with the mentions marked. The pattern is made of the escaped names, longest
// first, so that "@Ab Cd" is marked whole where "Ab" writes too.
function chMarked(text, names, myName) {
  const safe = esc(text);
  if (!names.length) return markup(safe);
  const re = new RegExp('@(' + names.map((n) => reEsc(esc(n))).join('|') + ')' + CH_NAME_END, 'giu');
  const mine = esc(myName).toLowerCase();
  return markup(safe.replace(re, (all, n) => '<span class="ch-at' + (mine && n.toLowerCase() === mine ? ' me' : '') + '">' + all + '</span>'));
}

const CH_CLOCK = markup('<svg class="ch-wait" viewBox="0 0 16 16" aria-hidden="true"><circle cx="8" cy="8" r="6.5" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M8 4v4.5l3 1.8" fill="none" stroke="currentColor" stroke-width="1.5"/></svg>');

function chRow(m, tab, names, myName, extra) {
  const d = new Date(m.ts * 1000);
  const shown = chShownText(m, tab);
  const src = chSrc(m);
  const tr = shown !== src;
  const cls = (chMine(m) ? ' mine' : '') + (extra && extra.cls ? ' ' + extra.cls : '');
  return html`<div class="ch-m${cls}" data-steam="${m.steam}" data-name="${m.name}">${avatar(avatarUrl(m.avatar), 'ch-av')}<div class="ch-b"><div class="meta"><b>${m.name || t('player')}</b> <span title="${chFullTime(d)}">${two(d.getHours())}:${two(d.getMinutes())}</span>${extra && extra.after}</div><div class="tx${tr ? ' tr' : ''}"${tr && html` title="${t('chOrig') + ': ' + src}"`}>${chMarked(shown, names, myName)}</div>${extra && extra.below}</div></div>`;
}

function chRender(force, older) {
  const box = $('chMsgs');
  if (!box || CH.room === 'dev') return;
  const key = chOpenKey();
  const tab = CH.feed ? CH.chatRoom : 'all';
  const list = CH.msgs[key] || [];
  const me = CH.me && CH.me.signed_in ? CH.me : null;
  const myName = me ? str(me.name) : '';
  const names = Array.from(new Set(list.map((m) => m.name).concat(myName ? [myName] : []).filter((n) => n)))
    .sort((a, b) => b.length - a.length);
  const nearEnd = box.scrollHeight - box.scrollTop - box.clientHeight < 30;
  const fromEnd = box.scrollHeight - box.scrollTop;
  const rows = [];
  let lastDay = '';
  for (const m of list) {
    const d = new Date(m.ts * 1000);
    const dayKey = d.getFullYear() + '-' + d.getMonth() + '-' + d.getDate();
    if (dayKey !== lastDay) { lastDay = dayKey; rows.push(html`<div class="ch-day">${chDayTitle(d)}</div>`); }
    rows.push(chRow(m, tab, names, myName));
  }
  const own = { steam: me ? str(me.steam) : '', name: myName, avatar: me ? str(me.avatar) : '' };
  CH.out.forEach((o) => {
    if (chKey(o.room) !== key) return;
    const m = Object.assign({}, own, { id: -1, text: o.text, ts: o.ts });
    if (o.state === 'sending') rows.push(chRow(m, 'all', names, myName, { cls: 'sending', after: html` <span title="${t('chSending')}">${CH_CLOCK}</span>` }));
    else if (o.state === 'failed') rows.push(chRow(m, 'all', names, myName, { cls: 'failed', below: html`<div class="ch-fail">${t('chNotSent')} · <button data-retry="${o.cid}">${t('chRetry')}</button> · <button data-del="${o.cid}">${t('chDelete')}</button></div>` }));
    else rows.push(chRow(m, 'all', names, myName));
  });
  box.innerHTML = rows.length ? html`${rows}` : html`<div class="ch-empty">${t(CH.loadErr[key] ? 'chOffline' : 'chEmpty')}</div>`;
  box.querySelectorAll('.ch-m').forEach((row) => {
    const { steam, name } = row.dataset;
    nickBind(row.querySelector('.ch-av'), steam, name, false, false);
    nickBind(row.querySelector('.meta b'), steam, name, true, false);
  });
  // The buttons name their entry by its client id: the queue may have moved since this drawing
  // (the stream confirms entries of other lists without redrawing this one).
  box.querySelectorAll('[data-retry]').forEach((b) => b.addEventListener('click', () => {
    const o = CH.out.find((e) => e.cid === b.dataset.retry);
    if (!o) return;
    o.state = 'sending';
    o.tries = 0;
    chStore();
    chRender();
    chPump();
  }));
  box.querySelectorAll('[data-del]').forEach((b) => b.addEventListener('click', () => {
    const o = CH.out.find((e) => e.cid === b.dataset.del);
    if (o) chDrop(o);
    chStore();
    chRender();
  }));
  if (older) box.scrollTop = box.scrollHeight - fromEnd;
  else if (nearEnd || force || !CH.shown) box.scrollTop = box.scrollHeight;
  CH.shown = true;
}

function chUnread() {
  const openTab = CH.room === 'dev' ? CH.chatRoom : CH.room;
  document.querySelectorAll('#chTabs .ch-tab').forEach((b) => {
    const room = b.dataset.room;
    let n = 0;
    if (room !== 'dev') {
      if (CH.feed) n = room === openTab ? CH.unread.feed || 0 : 0;
      else n = CH.unread[chKey(room)] || 0;
    }
    b.dataset.n = n > 0 ? String(n) : '';
  });
}

function chShowRoom() {
  document.querySelectorAll('#chTabs .ch-tab').forEach((b) => b.classList.toggle('on', b.dataset.room === CH.room));
  const dev = CH.room === 'dev';
  $('chatPane').classList.toggle('hidden', dev);
  $('devPane').classList.toggle('hidden', !dev);
  if (!dev) {
    CH.chatRoom = CH.room;
    const key = chKey(CH.room);
    CH.unread[key] = 0;
    chRender(true);
    if (!CH.msgs[key]) chLoad(key, 'initial');
  }
  chUnread();
  FB.open = dev;
  fbWatch();
}

/* ==== the mention and the beep ==== */

function chMention(name) {
  const box = $('chText');
  if (!box || !name) return;
  const start = box.selectionStart == null ? box.value.length : box.selectionStart;
  const end = box.selectionEnd == null ? start : box.selectionEnd;
  const before = box.value.slice(0, start);
  const ins = (before && !/\s$/.test(before) ? ' ' : '') + '@' + name + ' ';
  box.value = before + ins + box.value.slice(end);
  box.focus();
  const caret = before.length + ins.length;
  box.setSelectionRange(caret, caret);
}

let chAudio = null;
function chAudioOut() {
  try {
    if (!chAudio) chAudio = new (window.AudioContext || window.webkitAudioContext)();
    if (chAudio.state === 'suspended') chAudio.resume().catch(() => {});
  } catch (e) { chAudio = null; }
  return chAudio;
}

function chBeep() {
  if (S && S.mute_mention) return;
  const ctx = chAudioOut();
  if (!ctx) return;
  try {
    [[880, 0], [1320, 0.12]].forEach(([hz, at]) => {
      const t0 = ctx.currentTime + at;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.value = hz;
      gain.gain.setValueAtTime(0.0001, t0);
      gain.gain.exponentialRampToValueAtTime(0.25, t0 + 0.01);
      gain.gain.exponentialRampToValueAtTime(0.0001, t0 + 0.11);
      osc.connect(gain).connect(ctx.destination);
      osc.start(t0);
      osc.stop(t0 + 0.12);
    });
  } catch (e) { /* no sound */ }
}

/* ==== sending ==== */

function chCid() {
  const abc = '0123456789abcdefghijklmnopqrstuvwxyz';
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return Date.now().toString(36) + Array.from(bytes, (b) => abc[b % 36]).join('');
}

function chSay() {
  if (CH.room === 'dev') return;
  const box = $('chText');
  const text = box.value.trim();
  if (!text) return;
  CH.out.push({ cid: chCid(), room: CH.room, text, ts: Math.floor(Date.now() / 1000), state: 'sending', tries: 0 });
  box.value = '';
  chStore();
  chRender(true);
  chPump();
}

function chSleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

async function chPump() {
  if (CH.pumping) return;
  CH.pumping = true;
  try {
    for (;;) {
      const e = CH.out.find((o) => o.state === 'sending');
      if (!e) break;
      let r;
      try {
        r = await invoke('c_api', { path: 'say', body: { room: e.room, text: e.text, cid: e.cid } });
      } catch (err) {
        r = { ok: false, error: errText(err), retry: true };
      }
      if (!r || typeof r !== 'object') r = { ok: false };
      const key = chKey(e.room);
      if (!CH.out.includes(e)) {
        // deleted, or its copy came through the stream meanwhile
      } else if (r.ok && r.msg && typeof r.msg === 'object') {
        chDrop(e);
        chPut(key, [r.msg], false);
      } else if (r.ok && finiteNum(r.id) != null) {
        chDrop(e);
        const me = CH.me || {};
        chPut(key, [{ id: finiteNum(r.id), room: e.room, steam: me.steam, name: me.name, avatar: me.avatar, text: e.text, orig: e.text, ts: e.ts, cid: e.cid }], false);
      } else if (r.ok) {
        e.state = 'sent';
        setTimeout(() => {
          if (CH.out.includes(e) && e.state === 'sent') { chDrop(e); chStore(); chRender(); }
        }, CH_SENT_KEEP_MS);
        chLoad(key, 'new');
      } else if (finiteNum(r.retry_after) != null && finiteNum(r.retry_after) > 0) {
        await chSleep(Math.min(finiteNum(r.retry_after), CH_RETRY_AFTER_MAX_MS));
      } else if (r.retry) {
        e.tries += 1;
        if (e.tries > CH_RETRY_MS.length) e.state = 'failed';
        else await chSleep(CH_RETRY_MS[e.tries - 1]);
      } else {
        // Refused for good (moderation, a ban, signed out): the text goes back for editing.
        chDrop(e);
        const box = $('chText');
        if (box && !box.value) box.value = e.text;
        toast(str(r.error) || 'error', true);
      }
      chStore();
      chRender();
    }
  } finally {
    CH.pumping = false;
  }
}

/* ==== stream events of the chat ==== */

function chEvent(name, data) {
  const d = data && typeof data === 'object' ? data : {};
  if (name === 'msg') {
    chFeedSeen([d]);
    const key = chKey(str(d.room));
    if (!chPut(key, [d], true)) return;
    const onScreen = CH.room !== 'dev' && chOpenKey() === key && !document.hidden;
    if (!onScreen) { CH.unread[key] = (CH.unread[key] || 0) + 1; chUnread(); }
    if (CH.room !== 'dev' && chOpenKey() === key) chRender();
  } else if (name === 'msg_tr') {
    const id = finiteNum(d.id);
    const m = (CH.msgs[chOpenKey()] || []).find((x) => x.id === id);
    if (!m) return;
    if (ownKey(d, 'ru')) m.ru = str(d.ru);
    if (ownKey(d, 'en')) m.en = str(d.en);
    if (CH.room === 'ru' || CH.room === 'en') chRender();
  } else if (name === 'msg_del') {
    const id = finiteNum(d.id);
    for (const k of Object.keys(CH.msgs)) CH.msgs[k] = CH.msgs[k].filter((m) => m.id !== id);
    chRender();
  } else if (name === 'reset') {
    const key = chKey(str(d.room));
    CH.msgs[key] = [];
    CH.full[key] = false;
    if (chOpenKey() === key) chRender();
    chLoad(key, 'initial');
  } else if (name === 'me') {
    CH.prof = { ok: true, rating: d.rating, stats: { games: d.games, wins: d.wins, losses: d.losses } };
    chMe();
  }
}

/* ==== the own card and the sign-in ==== */

const ICON_STATS = markup('<svg class="me-ico" viewBox="0 0 16 16" aria-hidden="true"><path d="M2 14h12M4 12V8M8 12V3M12 12V6" fill="none" stroke="currentColor" stroke-width="2"/></svg>');
const ICON_EXIT = markup('<svg class="me-ico" viewBox="0 0 16 16" aria-hidden="true"><path d="M6 2H2.5v12H6M10 4.5 13.5 8 10 11.5M13.5 8H5.5" fill="none" stroke="currentColor" stroke-width="1.6"/></svg>');

function chMe() {
  if ($('diagName')) diagNameFromProfile();
  const box = $('meBox');
  if (!box) return;
  const me = CH.me;
  const signedIn = !!(me && me.signed_in);
  box.classList.toggle('hidden', !me || me.configured === false);
  box.classList.toggle('out', !signedIn);
  const loginRow = $('chLoginRow');
  const sendRow = $('chSendRow');
  if (loginRow) loginRow.classList.toggle('hidden', signedIn);
  if (sendRow) sendRow.classList.toggle('hidden', !signedIn);
  if (!me) { box.innerHTML = ''; return; }
  if (signedIn) {
    const steam = str(me.steam);
    const name = str(me.name) || steam;
    const prof = CH.prof && CH.prof.ok ? CH.prof : null;
    const rating = prof && finiteNum(prof.rating) != null ? finiteNum(prof.rating) : finiteNum(onUser(steam).rating);
    const st = prof && prof.stats && typeof prof.stats === 'object' ? prof.stats : null;
    const games = st ? finiteNum(st.games) || 0 : 0;
    let line = '';
    if (st && games > 0) {
      const wins = finiteNum(st.wins) || 0;
      line = html`<div class="me-st" title="${wins} – ${finiteNum(st.losses) || 0}">${t('prGames', { n: games, pct: Math.round((100 * wins) / games) })}</div>`;
    } else if (st) line = html`<div class="me-st">${t('prNoGames')}</div>`;
    box.innerHTML = html`${avatar(avatarUrl(me.avatar), 'me-av')}<div class="me-info"><div class="me-row"><button class="me-top" id="meName" title="${t('chSignedIn', { name })}">${name}</button><button class="me-out" id="meStats" title="${t('myStats')}" aria-label="${t('myStats')}">${ICON_STATS}</button><button class="me-out" id="chOut" title="${t('chLogout')}" aria-label="${t('chLogout')}">${ICON_EXIT}</button></div>${rating != null && html`<div class="me-rt"><b>${Math.round(rating)}</b> 1v1</div>`}${line}</div>`;
    nickBind($('meName'), steam, name, false, true);
    nickBind(box.querySelector('.me-av'), steam, name, false, true);
    $('meStats').addEventListener('click', () => open(statsUrl(steam)));
    $('chOut').addEventListener('click', chLogout);
  } else {
    const local = str(me.local_name);
    box.innerHTML = html`<div class="me-note">${CH.waiting ? t('chWaiting') : t('prNote')}</div><div class="me-act"><button class="btn gold" id="chIn">${local ? t('chLoginAs', { name: local }) : t('chLogin')}</button>${CH.waiting && html`<button class="me-cancel" id="chCancel">${t('chCancel')}</button>`}</div>`;
    $('chIn').addEventListener('click', chLogin);
    const cancel = $('chCancel');
    if (cancel) cancel.addEventListener('click', () => {
      invoke('c_login_cancel').catch(() => {});
      CH.waiting = false;
      chMe();
    });
  }
}

function chSignedIn(status) {
  CH.me = status;
  CH.waiting = false;
  chMe();
  // Own messages and mentions of the player are marked by the account.
  chRender();
  chHello();
  chProfile();
  toast(t('chSignedIn', { name: str(status.name) || str(status.steam) }));
}

async function chLogin() {
  let r;
  try { r = await invoke('c_login_local'); } catch (e) { r = { error: errText(e) }; }
  PageLocalStorage.remove('chNoAuto');
  if (r && r.signed_in) { chSignedIn(r); return; }
  CH.waiting = true;
  chMe();
  toast(t(r && r.need_browser ? 'chNeedBrowser' : r && r.no_steam ? 'chNoSteam' : 'chWaitLogin'));
  try {
    const s = await invoke('c_login');
    chSignedIn(s || {});
  } catch (e) {
    const why = errText(e);
    if (why === 'cancelled') return;
    CH.waiting = false;
    chMe();
    // Without the players' server in this build, sending logs fails the same way: the player is
    // told what is missing instead. Otherwise the reason follows the advice, set apart.
    let st = null;
    try { st = await invoke('c_status'); } catch (err) { st = CH.me; }
    if (st && st.configured === false) toast(t('chNoServer'), true);
    else toast(t('chLoginFail') + ' (' + why + ')', true);
  }
}

async function chLogout() {
  PageLocalStorage.set('chNoAuto', '1');
  try { CH.me = await invoke('c_logout'); } catch (e) { /* the card shows what the back end says next */ }
  CH.prof = null;
  chMe();
  chRender();
}

async function chProfile() {
  if (!CH.me || !CH.me.signed_in) return;
  let r;
  try { r = await invoke('c_api', { path: 'me', body: {} }); } catch (e) { return; }
  if (r && r.ok) CH.prof = r;
  chMe();
}

/* ==== start-up ==== */

function chReadQueue() {
  const now = Math.floor(Date.now() / 1000);
  const raw = PageLocalStorage.getJSON('chOut', []);
  return (Array.isArray(raw) ? raw : []).filter((o) => o && typeof o === 'object' && typeof o.cid === 'string' && typeof o.text === 'string' &&
    ['sending', 'sent', 'failed'].includes(o.state) && Number.isFinite(o.ts))
    .filter((o) => !(o.state === 'sent' && now - o.ts > CH_SENT_STALE_S))
    .map((o) => ({ cid: o.cid, room: str(o.room), text: o.text, ts: o.ts, state: o.state, id: finiteNum(o.id) == null ? undefined : finiteNum(o.id), tries: 0 }));
}

function bindChat() {
  const stored = PageLocalStorage.get('chRoom');
  CH.room = CH_ROOMS.includes(stored) ? stored : 'all';
  CH.chatRoom = CH.room === 'dev' ? 'all' : CH.room;
  document.querySelectorAll('#chTabs .ch-tab').forEach((b) => b.addEventListener('click', () => {
    CH.room = CH_ROOMS.includes(b.dataset.room) ? b.dataset.room : 'all';
    PageLocalStorage.set('chRoom', CH.room);
    chShowRoom();
  }));
  $('chIn2').addEventListener('click', chLogin);
  $('chSend').addEventListener('click', chSay);
  $('chText').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) { e.preventDefault(); chSay(); }
  });
  const list = $('chMsgs');
  list.addEventListener('scroll', () => {
    const key = chOpenKey();
    if (list.scrollTop < 40 && (CH.msgs[key] || []).length && !CH.full[key] && !CH.older) chLoad(key, 'older');
  });
  document.addEventListener('visibilitychange', () => {
    if (document.hidden || CH.room === 'dev') return;
    CH.unread[chOpenKey()] = 0;
    chUnread();
  });
  // The web view plays sound only after a gesture: the first press opens the audio output.
  document.addEventListener('pointerdown', () => { if (!chAudio) chAudioOut(); }, { once: true });
}

// Start-up: the player and the unsent messages (the community's events wait for them), then the
// rest goes on while events come in.
async function chStart() {
  try { CH.me = await invoke('c_status'); } catch (e) { CH.me = null; }
  CH.out = chReadQueue();
  chStore();
  chCatchUp();
}

// The sign-in on this computer, the Online picture, the stream's state and the first pages.
async function chCatchUp() {
  chMe();
  chShowRoom();
  const me = CH.me;
  if (me && !me.signed_in && me.local_found && me.configured !== false && PageLocalStorage.get('chNoAuto') !== '1') {
    try {
      const r = await invoke('c_login_local');
      if (r && r.signed_in) { CH.me = r; chMe(); chRender(); }
    } catch (e) { /* silent */ }
  }
  await onTakeSnapshot();
  let up = false;
  try { up = !!(await invoke('c_stream_up')); } catch (e) { up = false; }
  streamState(up);
  chHello();
  chProfile();
  chKeys().forEach((k) => chLoad(k, 'initial'));
  if (CH.out.some((o) => o.state === 'sending')) chPump();
}

// At a redraw only a change of language redraws the list (day headings, times).
function renderChat() {
  chMe();
  if (CH.lang !== lang) { CH.lang = lang; if (CH.shown) chRender(); }
}

registerView('chat', {
  bind: bindChat,
  start: chStart,
  render: renderChat,
  events: { c_ev(p) { const q = p && typeof p === 'object' ? p : {}; chEvent(str(q.e), q.d); } },
});
