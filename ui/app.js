/* Tevra Launcher page: the shared state, the bridge to the back end, the texts in five
   languages, the functions every page script uses, navigation and the start-up order. */
'use strict';

// ---- texts begin
// The page texts: one table per language. Spanish, French and German leave out the lobby-join
// and live-watch texts and a few progress lines; those show in English.
const T = {
  en: {
    // Tabs, window and tray
    setGeneral: "General",
    home: "Home",
    settings: "Settings",
    hotkeys: "Hotkeys",
    roomsTab: "Lobbies",
    trayOpen: "Open Tevra Launcher",
    trayQuit: "Quit",
    components: "Add-ons",
    netTab: "Network and servers",
    langDefault: "Default ({name})",
    // Home: status line, Play, versions
    news: "News",
    play: "Play",
    install: "Install Tevra",
    updating: "Updating…",
    running: "Game is running",
    inGameDir: "The launcher is in the Dawn of War II folder - this can crash the game. Move the launcher folder anywhere else (for example to Documents) and start it from there.",
    ready: "Tevra {v} is ready",
    switchTo: "Switch to {name} — download the changes",
    updateNow: "Update now",
    checking: "Checking files… {p}%",
    netChecking: "Checking…",
    netTry: "Mirror {k}/{n}: {host}…",
    netFail: "{host} is not responding, trying the next one…",
    downloading: "Updating {file}",
    meta: "Downloaded {dl} · reused from disk {re} · from local cache {fc} · mirror {m}",
    done: "Done: {n} file(s) updated, downloaded {dl}",
    doneLine: "Done ✓",
    metaDone: "Downloaded {dl} · reused from disk {re} · from cache {fc}",
    upToDate: "Everything is up to date",
    cancel: "Cancel",
    cancelled: "Cancelled",
    connecting: "Connecting to the update server…",
    offline: "No connection to the update server — you can still play the installed version.",
    noGame: "Dawn of War II: Retribution not found",
    noGameText: "Tevra Mod is installed on top of the Steam version of the game.",
    getGame: "Get the game on Steam",
    browse: "Choose folder…",
    rescan: "Look again",
    getSteam: "Install Steam",
    launcherUpdate: "New launcher {v} is available — click to download",
    starting: "Starting the game…",
    main: "main",
    mainNote: "the version most players use",
    instant: "instant",
    upTo: "up to {s}",
    needDl: "needs a download",
    youPlay: "You play {name}",
    notMain: "— the lobbies play {name}",
    switching: "Switching to {name}…",
    versions: "Versions",
    archiveH: "Archive",
    installedTag: "installed",
    notInstalledShort: "not installed",
    newsAll: "Read all",
    newsLess: "Collapse",
    newsLink: "Open the page",
    evTitle: "Events",
    newsRelLauncher: "Tevra Launcher {v}",
    newsRelPatches: "Tevra patches {v}",
    evNow: "on now",
    evInM: "in {n} min",
    evInH: "in {n} h",
    guardOff: "Turned off before the start (add-ons that are off in the launcher, hand-installed copies): {list}.",
    guardLoader: "A stand-alone halden loader (winmm.dll) is still in the game folder: Settings → Clean up.",
    playAfterSync: "Updating the add-ons first — the game starts by itself after that.",
    vanillaH: "Without the mod",
    vanillaName: "Vanilla Retribution",
    vanillaNote: "the game as Relic made it, without Tevra",
    vanillaTag: "Vanilla Retribution is chosen: Play starts the game without the mod",
    vanillaWarn: "You play vanilla Retribution: Tevra lobbies and the add-ons for Tevra only are not there.",
    readyVanilla: "Vanilla Retribution is ready",
    guardVanillaLoader: "The loader of the add-ons is not in place yet: vanilla starts without them.",
    toVanilla: "Getting vanilla Retribution ready…",
    launcherNew: "Tevra Launcher {v} is out",
    launcherUpdateBtn: "Update the launcher",
    fwdOffer: "Your connection to Relic's game servers has trouble ({why}). Our forwarding servers can carry your games to Relic.",
    fwdOn: "Turn on forwarding",
    fwdLater: "Not now",
    fwdDone: "Forwarding servers are on - they work from the next game start.",
    gnWhyClosed: "{n} of {m} Relic game server ports do not answer",
    gnWhyStream: "the stream to Relic stopped at {kb} KB",
    gnWhySlow: "Relic answers in {n} ms",
    gnWhyBridge: "your earlier setting sent every game through our server",
    launcherUpdating: "Updating the launcher… {p}",
    launcherFail: "Could not update the launcher: {e}",
    noNews: "No news yet",
    // Add-ons
    gameRunningAddons: "The game is running: close it to change add-ons. Updates are installed once it closes.",
    conflictActive: "An old hand-installed copy is in the game folder (halden) — it will be put aside and the launcher version installed",
    addonInfo: "About {name}",
    addonVer: "Version {v}",
    addonNext: "version {v} comes with the next update",
    addonCheck: "Check for changes",
    addonChecking: "Checking the add-ons…",
    addonSame: "Everything is up to date ({time})",
    addonLater: "takes effect the next time the game starts",
    addonChangedN: "Add-ons changed: {n} - marked below",
    chipNew: "new",
    chipUpdated: "updated",
    chipOpts: "new settings",
    addonSettings: "Settings",
    cat_network: "Network and automatch",
    cat_interface: "Interface",
    cat_gameplay: "Gameplay",
    cat_fixes: "Fixes",
    cat_experiment: "Experiments",
    tevraOnly: "Tevra only",
    tevraOnlyNote: "Works only in Tevra: not loaded in vanilla Retribution.",
    vanillaCopy: "in vanilla: version {v}",
    allAddons: "All add-ons",
    addonNew: "new: {name}",
    addonGone: "removed: {name}",
    addonChgVer: "{name}: {from} → {to}",
    addonOpts: "{name}: its settings changed",
    // Settings: general pane, clean-up, logs, removal
    unTitle: "Remove Tevra",
    unBtn: "Remove Tevra completely",
    unNote: "the mod, all add-ons and the launcher's files in the game folder; then Steam checks the game and you have clean vanilla",
    unSure: "Sure? Press again to remove",
    unDone: "Tevra removed ({n} files). Steam is checking the game files now",
    gameFolder: "Game folder",
    open: "Open",
    language: "Language",
    cache: "Keep previous versions",
    usageTitle: "Usage count",
    usage: "Count me as a launcher user",
    usageNote: "Once a day the launcher sends a hash that changes every day, plus its version, OS and the Tevra version. No names, Steam or hardware data; days can't be linked to each other.",
    behTitle: "Chat and window",
    muteMention: "No sound when someone mentions me (@name) in the chat",
    closeQuits: "The close button quits the launcher (instead of hiding it in the tray)",
    lanTitle: "Local network",
    lanShare: "Download Tevra from other launchers on the local network and share it with them (faster; every file is checked against the signed version)",
    cacheNote: "switching back to them is instant",
    mirror: "Extra download mirror",
    netTitle: "Our servers from this computer",
    netCheck: "Check again",
    netFiles: "Downloads (mod and add-ons)",
    netApi: "Ladder (chat, Online, rooms, launcher updates)",
    netMoscow: "Moscow",
    netGermany: "Germany",
    netR2: "Cloudflare (storage)",
    netMs: "{n} ms",
    netNone: "no answer",
    netUsed: "in use",
    netWait: "The servers have not been checked yet.",
    netNoteDone: "Checked at the start; again when a server stops answering. No ping - one small download from each.",
    netNoteOld: "The order of the last start; this one is being checked.",
    save: "Save",
    repairTitle: "Repair",
    repair: "Check & repair files",
    repairNote: "checks every file and re-downloads only damaged parts",
    junkTitle: "Clean-up",
    junk: "Clean up the junk",
    junkNote: "removes stray plugins left from old versions and hand-installed packages (halden, old copies in Tevra_DLLs), then sets everything up again from your ticks",
    junkAsk: "Clean up the junk?",
    junkText: "Everything that is neither Tevra's own nor an add-on you have ticked goes to a backup folder: the halden package, old copies of add-ons, leftovers from earlier launcher versions. Then the files are checked and the ticked add-ons are put back.",
    junkDo: "Clean up",
    junkCancel: "Cancel",
    junkDone: "Cleaned up: {n} files moved to {dir}",
    junkNone: "Nothing to clean up",
    mirrors: "{n} mirror(s) configured",
    diagTitle: "Logs for the developers",
    diagName: "Your nickname (optional)",
    sendLogs: "Send logs",
    sendLogsNote: "sends the logs of the add-ons and the game (lobby stats, observer lag, Continue button) to the developer",
    logsSent: "Logs sent, thank you! Reference: {id}",
    sending: "Sending…",
    gnTitle: "Game servers from this computer",
    gnCheck: "Check",
    gnChecking: "Checking… (10-20 s)",
    gnNote: "Checked by the same rules the add-ons use when they pick a server. Never while the game runs.",
    gnGame: "The game is running: the check waits until it closes, so it does not disturb the match.",
    gnNever: "Not checked yet.",
    gnWhen: "checked at {time}",
    gnRelic: "Relic's game servers",
    gnRelicRelay: "Relic relay",
    gnRelicApi: "Relic community API",
    gnClosed: "port closed",
    gnSlowMs: "{n} ms - slow",
    gnStreamOk: "stream fine: {kb} KB in {s} s",
    gnStreamCut: "stream stopped at {kb} KB",
    gnRelicOk: "The connection to Relic is fine.",
    gnRelicBad: "The connection to Relic has trouble: {why}. Forwarding servers can help.",
    gnRelicFwdOn: "The connection to Relic has trouble: {why}. Forwarding is on.",
    gnRelicWait: "The check of Relic's servers has not run yet.",
    gnOwn: "Our game servers",
    gnFwd: "Forwarding servers",
    gnTickOn: "add-on on",
    gnTickOff: "add-on off",
    gnTickNone: "no add-on",
    gnUdpMs: "UDP {n} ms",
    gnUdpNone: "no UDP answer",
    gnBurst: "burst {got}/{n}",
    gnBurstCut: "burst {got}/{n}, lost the last {tail}",
    gnTcpOk: "TCP fine ({kb} KB)",
    gnTcpCut: "TCP cut at {kb} KB",
    gnTcpNone: "no TCP",
    gnNearest: "nearest",
    gnNotUsed: "not used",
    gnOwnPick: "Our automatch would put your game on: {node}.",
    gnOwnNone: "None of our servers is usable from here - automatch games may not connect.",
    gnOwnOff: "Automatch is off. The tick is on the Add-ons tab.",
    gnOwnHow: "Automatch games always go through our servers: the one best for all players, or through your nearest one. Other lobbies are Relic games.",
    gnFwdVia: "Relic games would go through: {node}.",
    gnFwdNone: "No forwarding server is usable from here - games go straight to Relic.",
    gnFwdFit: "Usable for forwarding: {list}.",
    gnFwdOff: "Forwarding is off.",
    gnFwdNotNeeded: "Forwarding is off - not needed, the connection to Relic is fine.",
    gnTcpInfo: "The game reaches our servers over UDP only. TCP is for information: a stop at ~33 KB means the line cuts long connections.",
    gnListLadder: "Server list of the ladder (signed), UDP port {port}.",
    gnListBuiltin: "Built-in server list (the ladder did not answer), UDP port {port}.",
    gnPoland: "Poland",
    gnMoscow2: "Moscow 2",
    gnLobby: "Automatch lobby servers",
    gnLobbyConn: "connected in {n} ms",
    gnLobbyNone: "no answer",
    gnLobbyDns: "name not found",
    gnLobbyStream: "stream {b} bytes in {s} s",
    gnLobbyCut: "stream cut: {b} bytes in {s} s",
    gnLobbyNoAns: "no stream answer",
    gnLobbyNoStream: "stream not checked",
    gnLobbyUsed: "in use",
    gnLobbyPick: "The game's automatch goes to our lobby server {host}.",
    gnLobbyRelic: "None of our lobby servers is usable: the game talks to Relic directly (no new automatch, the classic search).",
    gnLobbyOff: "Automatch is off: the game's lobby is Relic's. The tick is on the Add-ons tab.",
    gnLobbyHow: "Servers in order; the first that answers within 2.5 s and passes the stream check (60000+ of 64 KB in 4 s) is used.",
    // Hotkeys
    hkGrid: "Grid Hotkeys",
    hkGridNote: "keys by the button's place on the command card, the same for every race",
    hkMain: "Main commands",
    hkAll: "All keys",
    hkGridShadow: "Not used with Grid Hotkeys on: the grid keys above apply",
    hkGrpObserver: "Observer",
    hkSearch: "Search by name or key",
    hkReset: "Game defaults",
    hkHow: "click a key, then press the new one (with Ctrl / Shift / Alt if you want); Esc cancels. Applies at the next game start.",
    hkSaved: "Hotkeys saved — they apply at the next game start",
    hkUnsaved: "Not saved: close the game, then press Save",
    hkDup: "Same key twice: {k}",
    hkCustom: "your changes: {n}",
    hkNone: "default",
    hkAb: "Abilities",
    hkUc1: "Build row 1",
    hkUc2: "Build row 2",
    hkUc3: "Build row 3",
    hkPress: "press a key…",
    // Chat, own card and Online block
    chToday: "Today",
    chYesterday: "Yesterday",
    chNeedBrowser: "This Steam account signed in from another computer: confirm once in the browser.",
    chNoSteam: "Steam is not running here: signing in through the browser.",
    chLoginFail: "Could not sign in. Press “Send logs” in Settings so we can see why.",
    chLoginAs: "Sign in as {name}",
    onMin: "{n} min",
    chWaiting: "Waiting for the Steam sign-in in the browser…",
    chCancel: "Cancel",
    prNote: "Sign in with Steam to chat, see your rating and join launcher rooms.",
    prGames: "Games: {n} · {pct}% won",
    prNoGames: "No rated games yet",
    nickStats: "Player stats",
    nickSteam: "Steam profile",
    chSending: "Sending…",
    chNotSent: "Not sent",
    chRetry: "Retry",
    chDelete: "Delete",
    chOrig: "Original",
    onWatcher: "spectator",
    onWatchers: "Spectators",
    chAll: "All",
    chDev: "Developers",
    chLogin: "Sign in with Steam",
    chLogout: "Sign out",
    chSignInToWrite: "Sign in to write in the chat.",
    chPlaceholder: "Write a message… (Enter sends, Shift+Enter for a new line)",
    chMembers: "In the launcher",
    chEmpty: "Quiet here. Say hi!",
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
    onLadder: "Ladder",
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
    // Lobbies, lobby joins and live watch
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
    roomsJoinBusy: "Joining another lobby…",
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
    // Developers' feedback
    fbAttach: "Attach a picture",
    fbSend: "Send",
    fbPlaceholder: "Write to the developers: what went wrong, what you would like…",
    fbEmpty: "No messages yet. Tell us what is wrong or what you would like — we read everything and answer here.",
    fbSent: "Sent, thank you!",
    fbDev: "Tevra developers",
    fbMe: "You",
    fbTooBig: "Picture is too big (max 8 MB)",
  },
  ru: {
  },
  es: {
  },
  fr: {
  },
  de: {
  },
};

const LANG_NAMES = { en: 'English', ru: 'Русский', es: 'Español', fr: 'Français', de: 'Deutsch' };
// ---- texts end

/* ==== page state shared by the scripts ==== */

let S = null;            // the last LauncherStatus, replaced whole by each status answer
let lang = 'en';         // the page language, chosen at each redraw
let prog = null;         // the last `progress` payload
let trayLang = '';       // the language the tray labels were last sent in
let EV = null;           // the events banner file as `events_get` answered it
let NET_LAST = null;     // the last reachability report (net_status, net_rank)
let LU = null;           // the newer launcher on offer (launcher_check)
let FWD = null;          // the last publisher-server probe (relic_probe)
let FB = null;           // the feedback identity (fb_info)
const CH = { me: null }; // the player's sign-in state (c_status)
let COMP_SHUT = new Set(); // folded add-on groups

/* ==== the bridge ==== */

// The shell puts its bridge object into the page before any page script runs. Without it the
// page still draws its frame, and every call rejects with a plain text like the back end's own.
const BRIDGE = window.__TEVRA__ || null;
const invoke = BRIDGE && typeof BRIDGE.invoke === 'function'
  ? BRIDGE.invoke.bind(BRIDGE)
  : (name) => Promise.reject('the launcher bridge is not available: ' + name);
const listen = BRIDGE && typeof BRIDGE.listen === 'function'
  ? BRIDGE.listen.bind(BRIDGE)
  : () => {};

// The back end rejects with a plain English text; a shim may hand over an Error instead.
function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

/* ==== local storage (PageLocalStorage) ==== */

// Every key the page keeps between runs. Storage may be missing or refuse writes: every access
// is guarded and the page then runs with the defaults.
const PageLocalStorage = {
  keys: ['compShut', 'onShut', 'diagName', 'chRoom', 'chOut', 'chNoAuto', 'ntMode', 'ntVpn'],
  get(key) {
    try { const v = window.localStorage.getItem(key); return v == null ? null : v; } catch (e) { return null; }
  },
  set(key, value) {
    try { window.localStorage.setItem(key, String(value)); } catch (e) { /* runs with defaults */ }
  },
  remove(key) {
    try { window.localStorage.removeItem(key); } catch (e) { /* runs with defaults */ }
  },
  getJSON(key, fallback) {
    const raw = this.get(key);
    if (raw == null) return fallback;
    try { const v = JSON.parse(raw); return v == null ? fallback : v; } catch (e) { return fallback; }
  },
  setJSON(key, value) { this.set(key, JSON.stringify(value)); },
};

/* ==== shared functions ==== */

// Later scripts bring their own keys; a key the page already has is left as it is.
function addTexts(more) {
  for (const code of Object.keys(more || {})) {
    if (!T[code]) continue;
    for (const [k, v] of Object.entries(more[code])) if (!(k in T[code])) T[code][k] = v;
  }
}

function $(id) { return document.getElementById(id); }

function esc(s) {
  if (s == null) return '';
  return String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}

function t(key, vars) {
  const own = T[lang] && T[lang][key];
  let s = own != null && own !== '' ? own : T.en[key];
  if (s == null || s === '') s = key;
  // One pass: a value that itself holds braces is not expanded again.
  return s.replace(/\{(\w+)\}/g, (m, name) => (vars && vars[name] != null ? String(vars[name]) : ''));
}

function L(value) {
  if (value == null) return '';
  if (typeof value === 'string') return value;
  if (typeof value !== 'object') return String(value);
  const pick = (v) => (typeof v === 'string' && v !== '' ? v : null);
  const hit = pick(value[lang]) ?? pick(value.en);
  if (hit != null) return hit;
  for (const k of Object.keys(value)) { const v = pick(value[k]); if (v != null) return v; }
  return '';
}

function sysLang() {
  let list = [];
  try {
    if (navigator.languages && navigator.languages.length) list = Array.from(navigator.languages);
    else if (navigator.language) list = [navigator.language];
  } catch (e) { list = []; }
  for (const code of list) {
    const two = String(code || '').slice(0, 2).toLowerCase();
    if (Object.prototype.hasOwnProperty.call(LANG_NAMES, two)) return two;
  }
  return 'en';
}

function syncTrayLabels() {
  if (lang === trayLang) return;
  trayLang = lang;
  invoke('set_tray_labels', { open: t('trayOpen'), quit: t('trayQuit') }).catch(() => {});
}

function open(url) {
  if (!url) return;
  invoke('open_url', { url: String(url) }).catch((e) => toast(errText(e), true));
}

let toastTimer = 0;
function toast(msg, err) {
  const el = $('toast');
  if (!el) return;
  el.textContent = msg instanceof Error ? msg.message : String(msg == null ? '' : msg);
  el.className = err ? 'toast err' : 'toast';
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.add('hidden'), 4500);
}

// Shows a failed command's text as an error toast; for actions the player started.
function failToast(e) { toast(errText(e), true); }

function avatar(url, cls) {
  const c = 'av' + (cls ? ' ' + esc(cls) : '');
  if (!url) return '<i class="' + c + '"></i>';
  const safe = String(url).replace(/['"()\\\s<>&]/g, (ch) => '%' + ch.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
  return '<i class="' + c + '" style="--av:url(' + safe + ')"></i>';
}

function mb(bytes) {
  const b = Number(bytes) || 0;
  if (b >= 1e9) return (b / 1e9).toFixed(2) + ' GB';
  return (b / 1e6).toFixed(b < 1e7 ? 2 : 1) + ' MB';
}

function mbps(bps) {
  const b = Number(bps) || 0;
  if (b >= 1e6) return (b / 1e6).toFixed(1) + ' MB/s';
  return Math.max(1, Math.round(b / 1e3)) + ' KB/s';
}

function winPath(p) { return String(p == null ? '' : p).split('\\\\?\\').join(''); }

function day(date) {
  const s = String(date == null ? '' : date);
  const d = new Date(s.slice(0, 10) + 'T12:00:00');
  if (isNaN(d.getTime())) return s;
  const opts = { day: 'numeric', month: 'long' };
  if (d.getFullYear() !== new Date().getFullYear()) opts.year = 'numeric';
  try { return d.toLocaleDateString(lang, opts); } catch (e) { return d.toLocaleDateString('en', opts); }
}

function channelOf(id) {
  const list = S && S.config && Array.isArray(S.config.channels) ? S.config.channels : [];
  return list.find((c) => c && c.id === id);
}

function VAN() { return !!(S && S.game_mode === 'vanilla'); }

/* ==== floating parts: popover and version list ==== */

function popClose() {
  const pop = $('pop');
  if (!pop) return;
  pop.classList.add('hidden');
  pop.dataset.id = '';
  document.querySelectorAll('.qm.on').forEach((b) => b.classList.remove('on'));
}

function verOpen(show) {
  const list = $('verList');
  const btn = $('verBtn');
  if (!list || !btn) return;
  list.classList.toggle('hidden', !show);
  btn.classList.toggle('on', !!show);
}

/* ==== redraw ==== */

// Language and every text attribute: the first step of each redraw.
function renderTexts() {
  const want = S && S.lang ? String(S.lang) : sysLang();
  lang = Object.prototype.hasOwnProperty.call(T, want) ? want : 'en';
  document.documentElement.lang = lang;
  syncTrayLabels();
  document.querySelectorAll('[data-t]').forEach((el) => { el.textContent = t(el.dataset.t); });
  document.querySelectorAll('[data-tp]').forEach((el) => { el.placeholder = t(el.dataset.tp); });
  document.querySelectorAll('[data-ta]').forEach((el) => {
    const s = t(el.dataset.ta);
    el.title = s;
    el.setAttribute('aria-label', s);
  });
  const sel = $('lang');
  if (sel && sel.options.length) {
    sel.options[0].textContent = t('langDefault', { name: LANG_NAMES[sysLang()] });
    const stored = S && typeof S.lang === 'string' ? S.lang : '';
    const idx = Array.from(sel.options).findIndex((o) => o.value === stored);
    sel.selectedIndex = idx; // an unknown language shows no selected entry
  }
}

function renderHeader() {
  const v = S && S.launcher_version ? 'v' + S.launcher_version : '';
  $('hdrVer').textContent = v;
}

// Redraws the whole window from S. Later scripts may wrap it; calls below go through the
// global binding, so a wrapper sees every redraw.
function render() {
  if (!S) return;
  renderTexts();
  renderHeader();
  // Banners, announcements, news and events, setup guide, version picker, Play, update offer,
  // status line, add-ons and the settings panes are drawn here by the views that own them;
  // the Online block comes last.
  if (typeof onRender === 'function') onRender();
}

function reload() {
  return invoke('get_status').then((st) => { S = st; render(); return st; });
}

function refresh() {
  return invoke('refresh').then((st) => { S = st; render(); return st; }, (e) => { failToast(e); return null; });
}

/* ==== background loads of the start-up (each keeps its answer; failures stay quiet) ==== */

function evLoad() {
  invoke('events_get').then((v) => { EV = v; if (S) render(); }, () => {});
}

function launcherCheck() {
  invoke('launcher_check').then((v) => { if (v != null) LU = v; if (S) render(); }, () => {});
}

let relicProbed = false;
function relicProbe() {
  invoke('relic_probe').then((v) => { FWD = v; if (S) render(); }, () => { FWD = null; });
}

function netStatus() {
  invoke('net_status').then((v) => { NET_LAST = v; if (S) render(); }, () => {});
}

function fbInit() {
  invoke('fb_info').then((v) => { FB = v; }, () => {});
}

async function chInit() {
  try { CH.me = await invoke('c_status'); } catch (e) { CH.me = null; }
  listen('c_ev', (ev) => {
    const p = ev && ev.payload;
    if (typeof onEvent === 'function') onEvent(p);
    if (typeof chEvent === 'function' && p) chEvent(p.e, p.d);
  });
  listen('c_stream', (ev) => { if (typeof streamState === 'function') streamState(ev && ev.payload); });
}

function roomLink() {
  invoke('room_link_take').then((link) => {
    if (link && typeof openRoomLink === 'function') openRoomLink(link);
  }, () => {});
}

/* ==== events of the update flow (the Home view draws what they carry) ==== */

function onGameRunning(ev) {
  if (!S) return;
  const running = !!(ev && ev.payload);
  S.game_running = running;
  render();
  if (!running) refresh();
}

function onProgress(ev) {
  prog = ev ? ev.payload : null;
  if (S) { S.busy = true; render(); }
}

function onUpdateDone(ev) {
  const p = (ev && ev.payload) || {};
  reload().catch(() => {}).then(() => {
    if (p.ok) {
      const sum = p.summary || {};
      if (sum.updated > 0) toast(t('done', { n: sum.updated, dl: mb(sum.downloaded) }));
      else toast(t('upToDate'));
    } else if (p.cancelled) {
      toast(t('cancelled'));
    } else {
      toast(p.error == null ? '' : p.error, true);
    }
  });
}

/* ==== navigation and the page's own handlers ==== */

function showView(name) {
  document.querySelectorAll('nav .tab').forEach((b) => b.classList.toggle('on', b.dataset.view === name));
  document.querySelectorAll('main.view').forEach((v) => v.classList.toggle('hidden', v.id !== name));
  if (typeof roomsWatch === 'function') roomsWatch();
}

function showSetPane(id) {
  document.querySelectorAll('.set-tab').forEach((b) => b.classList.toggle('on', b.dataset.set === id));
  ['setMain', 'setNet', 'hotkeys'].forEach((p) => { const el = $(p); if (el) el.classList.toggle('hidden', p !== id); });
  if (id === 'hotkeys' && typeof hkLoad === 'function') hkLoad();
  if (id === 'setNet' && typeof gnOpen === 'function') gnOpen();
}

function bindFrame() {
  document.querySelectorAll('nav .tab').forEach((b) => b.addEventListener('click', () => showView(b.dataset.view)));
  const all = $('allComps');
  if (all) all.addEventListener('click', () => showView('addons'));
  document.querySelectorAll('.set-tab').forEach((b) => b.addEventListener('click', () => showSetPane(b.dataset.set)));

  // The version button keeps its own click from the document so that it can open the list.
  $('verBtn').addEventListener('click', (e) => {
    e.stopPropagation();
    if ($('verBtn').disabled) return;
    verOpen($('verList').classList.contains('hidden'));
  });
  document.addEventListener('click', (e) => {
    const list = $('verList');
    if (list && !list.classList.contains('hidden') && !list.contains(e.target)) verOpen(false);
    const pop = $('pop');
    if (pop && !pop.classList.contains('hidden') && !pop.contains(e.target)) popClose();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') { verOpen(false); popClose(); }
  });
  window.addEventListener('resize', popClose);

  // Language: the settings store it and the whole window follows (a refusal stays quiet).
  $('lang').addEventListener('change', (e) => {
    invoke('set_setting', { key: 'lang', value: e.target.value }).then(() => reload(), () => {}).catch(() => {});
  });
}

/* ==== start-up ==== */

function start() {
  bindFrame();
  evLoad();
  setInterval(evLoad, 15 * 60 * 1000);
  setInterval(() => { if (S && EV) render(); }, 60 * 1000);
  COMP_SHUT = new Set(PageLocalStorage.getJSON('compShut', []));
  listen('net', (ev) => { if (typeof onNet === 'function') onNet(ev && ev.payload); });
  listen('launcher_progress', (ev) => { if (typeof onLauncherProgress === 'function') onLauncherProgress(ev && ev.payload); });
  listen('news', () => { if (S) reload().catch(() => {}); });
  listen('game_running', onGameRunning);
  listen('progress', onProgress);
  listen('update_done', onUpdateDone);
  listen('room_join', (ev) => { if (typeof onRoomJoin === 'function') onRoomJoin(ev && ev.payload); });
  listen('room_link', roomLink);
  netStatus();
  listen('net_rank', (ev) => { NET_LAST = ev ? ev.payload : null; if (S) render(); });
  const dn = $('diagName');
  if (dn) dn.value = PageLocalStorage.get('diagName') || '';
  reload().then(() => { roomLink(); refresh(); }, () => {});
  launcherCheck();
  setTimeout(() => { if (!relicProbed) { relicProbed = true; relicProbe(); } }, 8000);
  setInterval(() => { if (S && !S.busy) refresh(); launcherCheck(); }, 15 * 60 * 1000);
  listen('live_watch', (ev) => { if (typeof onLiveWatch === 'function') onLiveWatch(ev && ev.payload); });
  fbInit();
  chInit();
}

start();
