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
    // Tabs, window and tray
    setGeneral: "Общие",
    home: "Главная",
    settings: "Настройки",
    hotkeys: "Горячие клавиши",
    roomsTab: "Лобби",
    trayOpen: "Открыть Tevra Launcher",
    trayQuit: "Выход",
    components: "Дополнения",
    netTab: "Сеть и серверы",
    langDefault: "По умолчанию ({name})",
    // Home: status line, Play, versions
    news: "Новости",
    play: "Играть",
    install: "Установить Tevra",
    updating: "Обновление…",
    running: "Игра запущена",
    inGameDir: "Лаунчер лежит в папке Dawn of War II — из-за этого игра может вылетать. Перенесите папку лаунчера в любое другое место (например, в «Документы») и запускайте его оттуда.",
    ready: "Tevra {v} готова",
    switchTo: "Перейти на {name} — скачать изменения",
    updateNow: "Обновить",
    checking: "Проверка файлов… {p}%",
    netChecking: "Проверка…",
    netTry: "Зеркало {k}/{n}: {host}…",
    netFail: "{host} не отвечает, пробуем следующее…",
    downloading: "Обновляется {file}",
    meta: "Скачано {dl} · взято с диска {re} · из локального кэша {fc} · зеркало {m}",
    done: "Готово: обновлено файлов — {n}, скачано {dl}",
    doneLine: "Готово ✓",
    metaDone: "Скачано {dl} · взято с диска {re} · из кэша {fc}",
    upToDate: "Всё актуально",
    cancel: "Отмена",
    cancelled: "Отменено",
    connecting: "Подключение к серверу обновлений…",
    offline: "Нет связи с сервером обновлений — установленную версию можно запускать и так.",
    noGame: "Dawn of War II: Retribution не найдена",
    noGameText: "Tevra Mod ставится поверх Steam-версии игры.",
    getGame: "Купить игру в Steam",
    browse: "Выбрать папку…",
    rescan: "Искать снова",
    getSteam: "Установить Steam",
    launcherUpdate: "Вышел новый лаунчер {v} — нажмите, чтобы скачать",
    starting: "Запуск игры…",
    main: "основная",
    mainNote: "версия, на которой играет большинство",
    instant: "мгновенно",
    upTo: "до {s}",
    needDl: "нужна загрузка",
    youPlay: "Вы играете на {name}",
    notMain: "— в лобби играют на {name}",
    switching: "Переход на {name}…",
    versions: "Версии",
    archiveH: "Архив",
    installedTag: "установлена",
    notInstalledShort: "не установлена",
    newsAll: "Читать полностью",
    newsLess: "Свернуть",
    newsLink: "Открыть страницу",
    evTitle: "События",
    newsRelLauncher: "Tevra Launcher {v}",
    newsRelPatches: "Патчи Tevra {v}",
    evNow: "идёт сейчас",
    evInM: "через {n} мин",
    evInH: "через {n} ч",
    guardOff: "Отключено перед запуском (дополнения, выключенные в лаунчере, и копии, поставленные вручную): {list}.",
    guardLoader: "В папке игры остался отдельный загрузчик halden (winmm.dll): Настройки → Очистка.",
    playAfterSync: "Сначала обновляются дополнения — после этого игра запустится сама.",
    vanillaH: "Без мода",
    vanillaName: "Чистый Retribution",
    vanillaNote: "игра в том виде, в каком её сделала Relic, без Tevra",
    vanillaTag: "Выбран чистый Retribution: кнопка «Играть» запускает игру без мода",
    vanillaWarn: "Вы играете в чистый Retribution: лобби Tevra и дополнений только для Tevra здесь нет.",
    readyVanilla: "Чистый Retribution готов",
    guardVanillaLoader: "Загрузчик дополнений ещё не на месте: чистая игра запустится без них.",
    toVanilla: "Готовим чистый Retribution…",
    launcherNew: "Вышел Tevra Launcher {v}",
    launcherUpdateBtn: "Обновить лаунчер",
    fwdOffer: "С соединением до игровых серверов Relic проблемы ({why}). Наши серверы-посредники могут провести ваши игры до Relic.",
    fwdOn: "Включить пересылку",
    fwdLater: "Не сейчас",
    fwdDone: "Серверы-посредники включены — они заработают со следующего запуска игры.",
    gnWhyClosed: "не отвечают {n} из {m} портов игровых серверов Relic",
    gnWhyStream: "поток до Relic оборвался на {kb} КБ",
    gnWhySlow: "Relic отвечает за {n} мс",
    gnWhyBridge: "прежняя настройка отправляла все игры через наш сервер",
    launcherUpdating: "Обновление лаунчера… {p}",
    launcherFail: "Не удалось обновить лаунчер: {e}",
    noNews: "Новостей пока нет",
    // Add-ons
    gameRunningAddons: "Игра запущена: закройте её, чтобы менять дополнения. Обновления установятся, когда она закроется.",
    conflictActive: "В папке игры лежит старая копия, поставленная вручную (halden), — её уберут в сторону и поставят версию лаунчера",
    addonInfo: "О дополнении {name}",
    addonVer: "Версия {v}",
    addonNext: "версия {v} придёт со следующим обновлением",
    addonCheck: "Проверить изменения",
    addonChecking: "Проверяем дополнения…",
    addonSame: "Всё актуально ({time})",
    addonLater: "вступит в силу при следующем запуске игры",
    addonChangedN: "Изменилось дополнений: {n} — отмечены ниже",
    chipNew: "новое",
    chipUpdated: "обновлено",
    chipOpts: "новые настройки",
    addonSettings: "Настройки",
    cat_network: "Сеть и автоподбор",
    cat_interface: "Интерфейс",
    cat_gameplay: "Геймплей",
    cat_fixes: "Исправления",
    cat_experiment: "Эксперименты",
    tevraOnly: "Только Tevra",
    tevraOnlyNote: "Работает только в Tevra: в чистом Retribution не загружается.",
    vanillaCopy: "в чистой игре: версия {v}",
    allAddons: "Все дополнения",
    addonNew: "новое: {name}",
    addonGone: "убрано: {name}",
    addonChgVer: "{name}: {from} → {to}",
    addonOpts: "{name}: изменились настройки",
    // Settings: general pane, clean-up, logs, removal
    unTitle: "Удаление Tevra",
    unBtn: "Полностью удалить Tevra",
    unNote: "мод, все дополнения и файлы лаунчера в папке игры; затем Steam проверит игру, и у вас будет чистый Retribution",
    unSure: "Точно? Нажмите ещё раз, чтобы удалить",
    unDone: "Tevra удалена (файлов: {n}). Steam сейчас проверяет файлы игры",
    gameFolder: "Папка игры",
    open: "Открыть",
    language: "Язык",
    cache: "Хранить прошлые версии",
    usageTitle: "Счётчик пользователей",
    usage: "Учитывать меня как пользователя лаунчера",
    usageNote: "Раз в день лаунчер отправляет хэш, который меняется каждый день, а также свою версию, ОС и версию Tevra. Никаких имён, данных Steam или железа; дни нельзя связать друг с другом.",
    behTitle: "Чат и окно",
    muteMention: "Без звука, когда меня упоминают (@имя) в чате",
    closeQuits: "Кнопка закрытия завершает лаунчер (а не сворачивает его в трей)",
    lanTitle: "Локальная сеть",
    lanShare: "Скачивать Tevra у других лаунчеров в локальной сети и делиться с ними (быстрее; каждый файл сверяется с подписанной версией)",
    cacheNote: "вернуться к ним можно мгновенно",
    mirror: "Дополнительное зеркало загрузки",
    netTitle: "Наши серверы с этого компьютера",
    netCheck: "Проверить снова",
    netFiles: "Загрузки (мод и дополнения)",
    netApi: "Ладдер (чат, онлайн, комнаты, обновления лаунчера)",
    netMoscow: "Москва",
    netGermany: "Германия",
    netR2: "Cloudflare (хранилище)",
    netMs: "{n} мс",
    netNone: "нет ответа",
    netUsed: "используется",
    netWait: "Серверы ещё не проверялись.",
    netNoteDone: "Проверяется при запуске и снова, когда сервер перестаёт отвечать. Без пинга — одна небольшая загрузка с каждого.",
    netNoteOld: "Порядок с прошлого запуска; сейчас идёт проверка.",
    save: "Сохранить",
    repairTitle: "Восстановление",
    repair: "Проверить и восстановить файлы",
    repairNote: "проверяет каждый файл и заново скачивает только повреждённые части",
    junkTitle: "Очистка",
    junk: "Убрать мусор",
    junkNote: "убирает лишние плагины от старых версий и пакетов, поставленных вручную (halden, старые копии в Tevra_DLLs), затем заново всё настраивает по вашим галочкам",
    junkAsk: "Убрать мусор?",
    junkText: "Всё, что не относится к самой Tevra и не является отмеченным вами дополнением, переносится в папку резервной копии: пакет halden, старые копии дополнений, остатки прежних версий лаунчера. Затем файлы проверяются, и отмеченные дополнения ставятся обратно.",
    junkDo: "Убрать",
    junkCancel: "Отмена",
    junkDone: "Убрано: {n} файлов перенесено в {dir}",
    junkNone: "Убирать нечего",
    mirrors: "Настроено зеркал: {n}",
    diagTitle: "Логи для разработчиков",
    diagName: "Ваш ник (необязательно)",
    sendLogs: "Отправить логи",
    sendLogsNote: "отправляет разработчику логи дополнений и игры (статистика лобби, задержка наблюдателя, кнопка «Продолжить»)",
    logsSent: "Логи отправлены, спасибо! Номер: {id}",
    sending: "Отправка…",
    gnTitle: "Игровые серверы с этого компьютера",
    gnCheck: "Проверить",
    gnChecking: "Проверка… (10–20 с)",
    gnNote: "Проверяется по тем же правилам, по которым дополнения выбирают сервер. Никогда — пока запущена игра.",
    gnGame: "Игра запущена: проверка подождёт, пока она закроется, чтобы не мешать матчу.",
    gnNever: "Ещё не проверялось.",
    gnWhen: "проверено в {time}",
    gnRelic: "Игровые серверы Relic",
    gnRelicRelay: "Ретранслятор Relic",
    gnRelicApi: "API сообщества Relic",
    gnClosed: "порт закрыт",
    gnSlowMs: "{n} мс — медленно",
    gnStreamOk: "поток в порядке: {kb} КБ за {s} с",
    gnStreamCut: "поток оборвался на {kb} КБ",
    gnRelicOk: "Соединение с Relic в порядке.",
    gnRelicBad: "С соединением до Relic проблемы: {why}. Помочь могут серверы-посредники.",
    gnRelicFwdOn: "С соединением до Relic проблемы: {why}. Пересылка включена.",
    gnRelicWait: "Проверка серверов Relic ещё не проводилась.",
    gnOwn: "Наши игровые серверы",
    gnFwd: "Серверы-посредники",
    gnTickOn: "дополнение включено",
    gnTickOff: "дополнение выключено",
    gnTickNone: "нет дополнения",
    gnUdpMs: "UDP {n} мс",
    gnUdpNone: "нет ответа по UDP",
    gnBurst: "пакет {got}/{n}",
    gnBurstCut: "пакет {got}/{n}, потеряны последние {tail}",
    gnTcpOk: "TCP в порядке ({kb} КБ)",
    gnTcpCut: "TCP оборвался на {kb} КБ",
    gnTcpNone: "нет TCP",
    gnNearest: "ближайший",
    gnNotUsed: "не используется",
    gnOwnPick: "Наш автоподбор поставил бы вашу игру на: {node}.",
    gnOwnNone: "Ни один наш сервер отсюда не годится — игры автоподбора могут не соединиться.",
    gnOwnOff: "Автоподбор выключен. Галочка — на вкладке «Дополнения».",
    gnOwnHow: "Игры автоподбора всегда идут через наши серверы: через лучший для всех игроков или через ближайший к вам. Остальные лобби — игры Relic.",
    gnFwdVia: "Игры Relic пошли бы через: {node}.",
    gnFwdNone: "Ни один сервер-посредник отсюда не годится — игры идут напрямую к Relic.",
    gnFwdFit: "Для пересылки годятся: {list}.",
    gnFwdOff: "Пересылка выключена.",
    gnFwdNotNeeded: "Пересылка выключена — она не нужна, соединение с Relic в порядке.",
    gnTcpInfo: "Игра ходит на наши серверы только по UDP. TCP — для справки: обрыв около 33 КБ значит, что линия рвёт долгие соединения.",
    gnListLadder: "Список серверов ладдера (подписанный), UDP-порт {port}.",
    gnListBuiltin: "Встроенный список серверов (ладдер не ответил), UDP-порт {port}.",
    gnPoland: "Польша",
    gnMoscow2: "Москва 2",
    gnLobby: "Серверы лобби автоподбора",
    gnLobbyConn: "соединение за {n} мс",
    gnLobbyNone: "нет ответа",
    gnLobbyDns: "имя не найдено",
    gnLobbyStream: "поток {b} байт за {s} с",
    gnLobbyCut: "поток оборвался: {b} байт за {s} с",
    gnLobbyNoAns: "поток не ответил",
    gnLobbyNoStream: "поток не проверялся",
    gnLobbyUsed: "используется",
    gnLobbyPick: "Автоподбор игры идёт на наш сервер лобби {host}.",
    gnLobbyRelic: "Ни один наш сервер лобби не годится: игра общается с Relic напрямую (без нового автоподбора, классический поиск).",
    gnLobbyOff: "Автоподбор выключен: лобби игры — от Relic. Галочка — на вкладке «Дополнения».",
    gnLobbyHow: "Серверы по порядку; используется первый, который ответит за 2,5 с и пройдёт проверку потока (60000+ из 64 КБ за 4 с).",
    // Hotkeys
    hkGrid: "Сеточные клавиши (Grid Hotkeys)",
    hkGridNote: "клавиши по месту кнопки на панели команд, одинаковые для всех рас",
    hkMain: "Основные команды",
    hkAll: "Все клавиши",
    hkGridShadow: "Не действует при включённой сетке: работают клавиши сетки выше",
    hkGrpObserver: "Наблюдатель",
    hkSearch: "Поиск по названию или клавише",
    hkReset: "Как в игре по умолчанию",
    hkHow: "нажмите на клавишу, затем новую (можно с Ctrl / Shift / Alt); Esc — отмена. Действует со следующего запуска игры.",
    hkSaved: "Горячие клавиши сохранены — они заработают при следующем запуске игры",
    hkUnsaved: "Не сохранено: закройте игру и нажмите «Сохранить»",
    hkDup: "Одна клавиша дважды: {k}",
    hkCustom: "ваших изменений: {n}",
    hkNone: "по умолчанию",
    hkAb: "Способности",
    hkUc1: "Постройка, ряд 1",
    hkUc2: "Постройка, ряд 2",
    hkUc3: "Постройка, ряд 3",
    hkPress: "нажмите клавишу…",
    // Chat, own card and Online block
    chToday: "Сегодня",
    chYesterday: "Вчера",
    chNeedBrowser: "С этой учётной записью Steam входили с другого компьютера: подтвердите один раз в браузере.",
    chNoSteam: "Steam здесь не запущен: вход через браузер.",
    chLoginFail: "Не удалось войти. Нажмите «Отправить логи» в настройках, чтобы мы увидели причину.",
    chLoginAs: "Войти как {name}",
    onMin: "{n} мин",
    chWaiting: "Ждём входа через Steam в браузере…",
    chCancel: "Отмена",
    prNote: "Войдите через Steam, чтобы писать в чат, видеть свой рейтинг и заходить в комнаты лаунчера.",
    prGames: "Игр: {n} · побед {pct}%",
    prNoGames: "Рейтинговых игр пока нет",
    nickStats: "Статистика игрока",
    nickSteam: "Профиль Steam",
    chSending: "Отправка…",
    chNotSent: "Не отправлено",
    chRetry: "Повторить",
    chDelete: "Удалить",
    chOrig: "Оригинал",
    onWatcher: "зритель",
    onWatchers: "Зрители",
    chAll: "Все",
    chDev: "Разработчики",
    chLogin: "Войти через Steam",
    chLogout: "Выйти",
    chSignInToWrite: "Войдите, чтобы писать в чат.",
    chPlaceholder: "Сообщение… (Enter — отправить, Shift+Enter — новая строка)",
    chMembers: "В лаунчере",
    chEmpty: "Тут тихо. Поздоровайтесь!",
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
    onLadder: "Ладдер",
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
    // Lobbies, lobby joins and live watch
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
    roomsJoinBusy: "Идёт вход в другое лобби…",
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
    // Developers' feedback
    fbAttach: "Прикрепить картинку",
    fbSend: "Отправить",
    fbPlaceholder: "Напишите разработчикам: что сломалось, чего не хватает…",
    fbEmpty: "Сообщений пока нет. Расскажите, что не так или чего хочется, — мы читаем всё и отвечаем здесь.",
    fbSent: "Отправлено, спасибо!",
    fbDev: "Разработчики Tevra",
    fbMe: "Вы",
    fbTooBig: "Картинка слишком большая (максимум 8 МБ)",
  },
  es: {
    // Tabs, window and tray
    setGeneral: "General",
    home: "Inicio",
    settings: "Ajustes",
    hotkeys: "Atajos",
    roomsTab: "Salas",
    trayOpen: "Abrir Tevra Launcher",
    trayQuit: "Salir",
    components: "Complementos",
    netTab: "Red y servidores",
    langDefault: "Predeterminado ({name})",
    // Home: status line, Play, versions
    news: "Noticias",
    play: "Jugar",
    install: "Instalar Tevra",
    updating: "Actualizando…",
    running: "El juego está abierto",
    inGameDir: "El launcher está dentro de la carpeta de Dawn of War II, y eso puede hacer que el juego se cierre. Mueve la carpeta del launcher a cualquier otro sitio (por ejemplo, a Documentos) y ábrelo desde allí.",
    ready: "Tevra {v} está lista",
    switchTo: "Cambiar a {name} — descargar los cambios",
    updateNow: "Actualizar ahora",
    checking: "Comprobando archivos… {p}%",
    netChecking: "Comprobando…",
    downloading: "Actualizando {file}",
    meta: "Descargado {dl} · reutilizado del disco {re} · de la caché local {fc} · espejo {m}",
    done: "Listo: {n} archivo(s) actualizado(s), descargado {dl}",
    upToDate: "Todo está al día",
    cancel: "Cancelar",
    cancelled: "Cancelado",
    connecting: "Conectando con el servidor de actualizaciones…",
    offline: "Sin conexión con el servidor de actualizaciones: aun así puedes jugar con la versión instalada.",
    noGame: "No se encontró Dawn of War II: Retribution",
    noGameText: "Tevra Mod se instala sobre la versión de Steam del juego.",
    getGame: "Conseguir el juego en Steam",
    browse: "Elegir carpeta…",
    rescan: "Buscar de nuevo",
    getSteam: "Instalar Steam",
    launcherUpdate: "Hay un launcher nuevo, {v}: haz clic para descargarlo",
    starting: "Iniciando el juego…",
    main: "principal",
    mainNote: "la versión que usa la mayoría",
    instant: "al instante",
    upTo: "hasta {s}",
    needDl: "requiere descarga",
    youPlay: "Juegas con {name}",
    notMain: "— en las salas se juega con {name}",
    switching: "Cambiando a {name}…",
    versions: "Versiones",
    archiveH: "Archivo",
    installedTag: "instalada",
    notInstalledShort: "no instalada",
    newsAll: "Leer todo",
    newsLess: "Contraer",
    newsLink: "Abrir la página",
    evTitle: "Eventos",
    newsRelLauncher: "Tevra Launcher {v}",
    newsRelPatches: "Parches de Tevra {v}",
    evNow: "en curso",
    evInM: "en {n} min",
    evInH: "en {n} h",
    guardOff: "Desactivado antes de iniciar (complementos apagados en el launcher y copias instaladas a mano): {list}.",
    guardLoader: "Sigue en la carpeta del juego un cargador halden independiente (winmm.dll): Ajustes → Limpiar.",
    playAfterSync: "Primero se actualizan los complementos; después el juego se inicia solo.",
    vanillaH: "Sin el mod",
    vanillaName: "Retribution original",
    vanillaNote: "el juego tal como lo hizo Relic, sin Tevra",
    vanillaTag: "Está elegido Retribution original: Jugar inicia el juego sin el mod",
    vanillaWarn: "Juegas a Retribution original: aquí no están las salas de Tevra ni los complementos exclusivos de Tevra.",
    readyVanilla: "Retribution original está listo",
    guardVanillaLoader: "El cargador de los complementos aún no está en su sitio: el juego original se inicia sin ellos.",
    toVanilla: "Preparando Retribution original…",
    launcherNew: "Ya salió Tevra Launcher {v}",
    launcherUpdateBtn: "Actualizar el launcher",
    fwdOffer: "Tu conexión con los servidores de juego de Relic tiene problemas ({why}). Nuestros servidores de reenvío pueden llevar tus partidas hasta Relic.",
    fwdOn: "Activar el reenvío",
    fwdLater: "Ahora no",
    fwdDone: "Los servidores de reenvío están activados: funcionan desde el próximo inicio del juego.",
    gnWhyClosed: "{n} de {m} puertos de los servidores de juego de Relic no responden",
    gnWhyStream: "la transferencia hacia Relic se cortó en {kb} KB",
    gnWhySlow: "Relic responde en {n} ms",
    gnWhyBridge: "tu ajuste anterior enviaba todas las partidas por nuestro servidor",
    launcherUpdating: "Actualizando el launcher… {p}",
    launcherFail: "No se pudo actualizar el launcher: {e}",
    noNews: "Aún no hay noticias",
    // Add-ons
    gameRunningAddons: "El juego está abierto: ciérralo para cambiar los complementos. Las actualizaciones se instalan en cuanto se cierre.",
    conflictActive: "Hay en la carpeta del juego una copia antigua instalada a mano (halden): se apartará y se instalará la versión del launcher",
    addonInfo: "Acerca de {name}",
    addonVer: "Versión {v}",
    addonNext: "la versión {v} llega con la próxima actualización",
    addonCheck: "Buscar cambios",
    addonChecking: "Comprobando los complementos…",
    addonSame: "Todo está al día ({time})",
    addonLater: "se aplica la próxima vez que inicies el juego",
    addonChangedN: "Complementos cambiados: {n} (marcados abajo)",
    chipNew: "nuevo",
    chipUpdated: "actualizado",
    chipOpts: "ajustes nuevos",
    addonSettings: "Ajustes",
    cat_network: "Red y emparejamiento",
    cat_interface: "Interfaz",
    cat_gameplay: "Jugabilidad",
    cat_fixes: "Correcciones",
    cat_experiment: "Experimentos",
    tevraOnly: "Solo Tevra",
    tevraOnlyNote: "Solo funciona en Tevra: no se carga en Retribution original.",
    vanillaCopy: "en el original: versión {v}",
    allAddons: "Todos los complementos",
    addonNew: "nuevo: {name}",
    addonGone: "retirado: {name}",
    addonChgVer: "{name}: {from} → {to}",
    addonOpts: "{name}: cambiaron sus ajustes",
    // Settings: general pane, clean-up, logs, removal
    unTitle: "Desinstalar Tevra",
    unBtn: "Quitar Tevra por completo",
    unNote: "el mod, todos los complementos y los archivos del launcher en la carpeta del juego; después Steam verifica el juego y te queda el original limpio",
    unSure: "¿Seguro? Pulsa otra vez para quitarlo",
    unDone: "Tevra quitada ({n} archivos). Steam está verificando ahora los archivos del juego",
    gameFolder: "Carpeta del juego",
    open: "Abrir",
    language: "Idioma",
    cache: "Conservar versiones anteriores",
    usageTitle: "Recuento de usuarios",
    usage: "Contarme como usuario del launcher",
    usageNote: "Una vez al día el launcher envía un hash que cambia cada día, junto con su versión, el sistema operativo y la versión de Tevra. Sin nombres ni datos de Steam o del equipo; los días no se pueden relacionar entre sí.",
    behTitle: "Chat y ventana",
    muteMention: "Sin sonido cuando alguien me menciona (@nombre) en el chat",
    closeQuits: "El botón de cerrar sale del launcher (en lugar de ocultarlo en la bandeja)",
    lanTitle: "Red local",
    lanShare: "Descargar Tevra de otros launchers de la red local y compartirla con ellos (más rápido; cada archivo se comprueba contra la versión firmada)",
    cacheNote: "volver a ellas es instantáneo",
    mirror: "Espejo de descarga adicional",
    netTitle: "Nuestros servidores desde este equipo",
    netCheck: "Comprobar de nuevo",
    netFiles: "Descargas (mod y complementos)",
    netApi: "Ladder (chat, En línea, salas, actualizaciones del launcher)",
    netMoscow: "Moscú",
    netGermany: "Alemania",
    netR2: "Cloudflare (almacenamiento)",
    netMs: "{n} ms",
    netNone: "sin respuesta",
    netUsed: "en uso",
    netWait: "Todavía no se han comprobado los servidores.",
    netNoteDone: "Se comprueban al iniciar y de nuevo cuando un servidor deja de responder. Sin ping: una pequeña descarga de cada uno.",
    netNoteOld: "El orden del último inicio; ahora se está comprobando.",
    save: "Guardar",
    repairTitle: "Reparar",
    repair: "Comprobar y reparar archivos",
    repairNote: "comprueba cada archivo y vuelve a descargar solo las partes dañadas",
    junkTitle: "Limpieza",
    junk: "Limpiar restos",
    junkNote: "quita plugins sueltos de versiones antiguas y de paquetes instalados a mano (halden, copias viejas en Tevra_DLLs) y después lo vuelve a preparar todo según tus marcas",
    junkAsk: "¿Limpiar los restos?",
    junkText: "Todo lo que no sea de Tevra ni un complemento que hayas marcado pasa a una carpeta de copia de seguridad: el paquete halden, copias antiguas de complementos, restos de versiones anteriores del launcher. Después se comprueban los archivos y se vuelven a poner los complementos marcados.",
    junkDo: "Limpiar",
    junkCancel: "Cancelar",
    junkDone: "Limpieza hecha: {n} archivos movidos a {dir}",
    junkNone: "No hay nada que limpiar",
    mirrors: "Espejos configurados: {n}",
    diagTitle: "Registros para los desarrolladores",
    diagName: "Tu apodo (opcional)",
    sendLogs: "Enviar registros",
    sendLogsNote: "envía al desarrollador los registros de los complementos y del juego (estadísticas de sala, retraso del observador, botón Continuar)",
    logsSent: "Registros enviados, ¡gracias! Referencia: {id}",
    sending: "Enviando…",
    gnTitle: "Servidores de juego desde este equipo",
    gnCheck: "Comprobar",
    gnChecking: "Comprobando… (10-20 s)",
    gnNote: "Se comprueba con las mismas reglas que usan los complementos para elegir servidor. Nunca mientras el juego está abierto.",
    gnGame: "El juego está abierto: la comprobación espera a que se cierre para no molestar en la partida.",
    gnNever: "Aún no se ha comprobado.",
    gnWhen: "comprobado a las {time}",
    gnRelic: "Servidores de juego de Relic",
    gnRelicRelay: "Relé de Relic",
    gnRelicApi: "API de la comunidad de Relic",
    gnClosed: "puerto cerrado",
    gnSlowMs: "{n} ms: lento",
    gnStreamOk: "transferencia correcta: {kb} KB en {s} s",
    gnStreamCut: "transferencia cortada en {kb} KB",
    gnRelicOk: "La conexión con Relic está bien.",
    gnRelicBad: "La conexión con Relic tiene problemas: {why}. Los servidores de reenvío pueden ayudar.",
    gnRelicFwdOn: "La conexión con Relic tiene problemas: {why}. El reenvío está activado.",
    gnRelicWait: "Aún no se han comprobado los servidores de Relic.",
    gnOwn: "Nuestros servidores de juego",
    gnFwd: "Servidores de reenvío",
    gnTickOn: "complemento activado",
    gnTickOff: "complemento desactivado",
    gnTickNone: "sin complemento",
    gnUdpMs: "UDP {n} ms",
    gnUdpNone: "sin respuesta UDP",
    gnBurst: "ráfaga {got}/{n}",
    gnBurstCut: "ráfaga {got}/{n}, se perdieron los últimos {tail}",
    gnTcpOk: "TCP correcto ({kb} KB)",
    gnTcpCut: "TCP cortado en {kb} KB",
    gnTcpNone: "sin TCP",
    gnNearest: "el más cercano",
    gnNotUsed: "no se usa",
    gnOwnPick: "Nuestro emparejamiento pondría tu partida en: {node}.",
    gnOwnNone: "Ninguno de nuestros servidores sirve desde aquí: puede que las partidas de emparejamiento no conecten.",
    gnOwnOff: "El emparejamiento está desactivado. La casilla está en la pestaña Complementos.",
    gnOwnHow: "Las partidas de emparejamiento siempre pasan por nuestros servidores: el mejor para todos los jugadores o el más cercano a ti. Las demás salas son partidas de Relic.",
    gnFwdVia: "Las partidas de Relic pasarían por: {node}.",
    gnFwdNone: "Ningún servidor de reenvío sirve desde aquí: las partidas van directamente a Relic.",
    gnFwdFit: "Sirven para el reenvío: {list}.",
    gnFwdOff: "El reenvío está desactivado.",
    gnFwdNotNeeded: "El reenvío está desactivado: no hace falta, la conexión con Relic está bien.",
    gnTcpInfo: "El juego llega a nuestros servidores solo por UDP. TCP es informativo: un corte hacia los 33 KB indica que la línea corta las conexiones largas.",
    gnListLadder: "Lista de servidores del ladder (firmada), puerto UDP {port}.",
    gnListBuiltin: "Lista de servidores integrada (el ladder no respondió), puerto UDP {port}.",
    gnPoland: "Polonia",
    gnMoscow2: "Moscú 2",
    gnLobby: "Servidores de sala del emparejamiento",
    gnLobbyConn: "conectado en {n} ms",
    gnLobbyNone: "sin respuesta",
    gnLobbyDns: "nombre no encontrado",
    gnLobbyStream: "transferencia de {b} bytes en {s} s",
    gnLobbyCut: "transferencia cortada: {b} bytes en {s} s",
    gnLobbyNoAns: "la transferencia no respondió",
    gnLobbyNoStream: "transferencia no comprobada",
    gnLobbyUsed: "en uso",
    gnLobbyPick: "El emparejamiento del juego va a nuestro servidor de sala {host}.",
    gnLobbyRelic: "Ninguno de nuestros servidores de sala sirve: el juego habla directamente con Relic (sin el nuevo emparejamiento, con la búsqueda clásica).",
    gnLobbyOff: "El emparejamiento está desactivado: la sala del juego es la de Relic. La casilla está en la pestaña Complementos.",
    gnLobbyHow: "Servidores por orden; se usa el primero que responde en 2,5 s y supera la prueba de transferencia (más de 60000 de 64 KB en 4 s).",
    // Hotkeys
    hkGrid: "Atajos en cuadrícula (Grid Hotkeys)",
    hkGridNote: "teclas según la posición del botón en el panel de órdenes, iguales para todas las razas",
    hkMain: "Órdenes principales",
    hkAll: "Todas las teclas",
    hkGridShadow: "No se usa con la cuadrícula activada: valen las teclas de la cuadrícula de arriba",
    hkGrpObserver: "Observador",
    hkSearch: "Buscar por nombre o tecla",
    hkReset: "Valores del juego",
    hkHow: "haz clic en una tecla y pulsa la nueva (con Ctrl / Mayús / Alt si quieres); Esc cancela. Se aplica desde el próximo inicio del juego.",
    hkSaved: "Atajos guardados: se aplican desde el próximo inicio del juego",
    hkUnsaved: "Sin guardar: cierra el juego y pulsa Guardar",
    hkDup: "La misma tecla dos veces: {k}",
    hkCustom: "tus cambios: {n}",
    hkNone: "predeterminado",
    hkAb: "Habilidades",
    hkUc1: "Construcción, fila 1",
    hkUc2: "Construcción, fila 2",
    hkUc3: "Construcción, fila 3",
    hkPress: "pulsa una tecla…",
    // Chat, own card and Online block
    chToday: "Hoy",
    chYesterday: "Ayer",
    chNeedBrowser: "Esta cuenta de Steam inició sesión desde otro equipo: confírmalo una vez en el navegador.",
    chNoSteam: "Steam no está abierto aquí: se inicia sesión a través del navegador.",
    chLoginFail: "No se pudo iniciar sesión. Pulsa «Enviar registros» en Ajustes para que veamos por qué.",
    chLoginAs: "Entrar como {name}",
    onMin: "{n} min",
    chWaiting: "Esperando el inicio de sesión de Steam en el navegador…",
    chCancel: "Cancelar",
    prNote: "Inicia sesión con Steam para chatear, ver tu puntuación y entrar en las salas del launcher.",
    prGames: "Partidas: {n} · {pct}% ganadas",
    prNoGames: "Aún no hay partidas puntuadas",
    nickStats: "Estadísticas del jugador",
    nickSteam: "Perfil de Steam",
    chSending: "Enviando…",
    chNotSent: "No enviado",
    chRetry: "Reintentar",
    chDelete: "Borrar",
    chOrig: "Original",
    onWatcher: "espectador",
    onWatchers: "Espectadores",
    chAll: "Todos",
    chDev: "Desarrolladores",
    chLogin: "Entrar con Steam",
    chLogout: "Cerrar sesión",
    chSignInToWrite: "Inicia sesión para escribir en el chat.",
    chPlaceholder: "Escribe un mensaje… (Intro envía, Mayús+Intro para otra línea)",
    chMembers: "En el launcher",
    chEmpty: "Esto está tranquilo. ¡Saluda!",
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
    onLadder: "Ladder",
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
    // Lobbies, lobby joins and live watch
    roomsTitle: "Salas abiertas",
    roomsNote: "Salas que los jugadores están preparando ahora mismo en el juego. Únete directamente desde aquí.",
    roomsNone: "Ahora mismo nadie está preparando una partida.",
    roomsErr: "La lista no está disponible en este momento.",
    roomsFree: "libre",
    roomsVan: "original",
    roomsOther: "otro mod",
    roomsObs: "Espectadores",
    roomsPw: "contraseña",
    // Developers' feedback
    fbAttach: "Adjuntar imagen",
    fbSend: "Enviar",
    fbPlaceholder: "Escribe a los desarrolladores: qué falló, qué te gustaría…",
    fbEmpty: "Aún no hay mensajes. Cuéntanos qué va mal o qué te gustaría: lo leemos todo y respondemos aquí.",
    fbSent: "Enviado, ¡gracias!",
    fbDev: "Desarrolladores de Tevra",
    fbMe: "Tú",
    fbTooBig: "La imagen es demasiado grande (máx. 8 MB)",
  },
  fr: {
    // Tabs, window and tray
    setGeneral: "Général",
    home: "Accueil",
    settings: "Paramètres",
    hotkeys: "Raccourcis",
    roomsTab: "Salons",
    trayOpen: "Ouvrir Tevra Launcher",
    trayQuit: "Quitter",
    components: "Extensions",
    netTab: "Réseau et serveurs",
    langDefault: "Par défaut ({name})",
    // Home: status line, Play, versions
    news: "Actualités",
    play: "Jouer",
    install: "Installer Tevra",
    updating: "Mise à jour…",
    running: "Le jeu est lancé",
    inGameDir: "Le launcher se trouve dans le dossier de Dawn of War II, ce qui peut faire planter le jeu. Déplacez le dossier du launcher ailleurs (par exemple dans Documents) et lancez-le depuis là.",
    ready: "Tevra {v} est prêt",
    switchTo: "Passer à {name} — télécharger les changements",
    updateNow: "Mettre à jour",
    checking: "Vérification des fichiers… {p} %",
    netChecking: "Vérification…",
    downloading: "Mise à jour de {file}",
    meta: "Téléchargé {dl} · repris du disque {re} · du cache local {fc} · miroir {m}",
    done: "Terminé : {n} fichier(s) mis à jour, {dl} téléchargés",
    upToDate: "Tout est à jour",
    cancel: "Annuler",
    cancelled: "Annulé",
    connecting: "Connexion au serveur de mises à jour…",
    offline: "Pas de connexion au serveur de mises à jour — vous pouvez quand même jouer avec la version installée.",
    noGame: "Dawn of War II: Retribution introuvable",
    noGameText: "Tevra Mod s'installe par-dessus la version Steam du jeu.",
    getGame: "Acheter le jeu sur Steam",
    browse: "Choisir le dossier…",
    rescan: "Chercher à nouveau",
    getSteam: "Installer Steam",
    launcherUpdate: "Un nouveau launcher {v} est disponible — cliquez pour le télécharger",
    starting: "Lancement du jeu…",
    main: "principale",
    mainNote: "la version de la plupart des joueurs",
    instant: "immédiat",
    upTo: "jusqu'à {s}",
    needDl: "téléchargement nécessaire",
    youPlay: "Vous jouez sur {name}",
    notMain: "— les salons jouent sur {name}",
    switching: "Passage à {name}…",
    versions: "Versions",
    archiveH: "Archives",
    installedTag: "installée",
    notInstalledShort: "non installée",
    newsAll: "Tout lire",
    newsLess: "Réduire",
    newsLink: "Ouvrir la page",
    evTitle: "Événements",
    newsRelLauncher: "Tevra Launcher {v}",
    newsRelPatches: "Correctifs Tevra {v}",
    evNow: "en cours",
    evInM: "dans {n} min",
    evInH: "dans {n} h",
    guardOff: "Désactivé avant le lancement (extensions désactivées dans le launcher, copies installées à la main) : {list}.",
    guardLoader: "Un chargeur halden autonome (winmm.dll) est encore dans le dossier du jeu : Paramètres → Nettoyer.",
    playAfterSync: "Les extensions se mettent d'abord à jour — le jeu démarre tout seul ensuite.",
    vanillaH: "Sans le mod",
    vanillaName: "Retribution d'origine",
    vanillaNote: "le jeu tel que Relic l'a fait, sans Tevra",
    vanillaTag: "Retribution d'origine est choisi : Jouer lance le jeu sans le mod",
    vanillaWarn: "Vous jouez à Retribution d'origine : les salons Tevra et les extensions réservées à Tevra n'y sont pas.",
    readyVanilla: "Retribution d'origine est prêt",
    guardVanillaLoader: "Le chargeur des extensions n'est pas encore en place : le jeu d'origine démarre sans elles.",
    toVanilla: "Préparation de Retribution d'origine…",
    launcherNew: "Tevra Launcher {v} est sorti",
    launcherUpdateBtn: "Mettre à jour le launcher",
    fwdOffer: "Votre connexion aux serveurs de jeu de Relic a des problèmes ({why}). Nos serveurs de relais peuvent acheminer vos parties jusqu'à Relic.",
    fwdOn: "Activer le relais",
    fwdLater: "Pas maintenant",
    fwdDone: "Les serveurs de relais sont activés — ils fonctionnent dès le prochain lancement du jeu.",
    gnWhyClosed: "{n} ports sur {m} des serveurs de jeu de Relic ne répondent pas",
    gnWhyStream: "le flux vers Relic s'est arrêté à {kb} Ko",
    gnWhySlow: "Relic répond en {n} ms",
    gnWhyBridge: "votre ancien réglage faisait passer toutes les parties par notre serveur",
    launcherUpdating: "Mise à jour du launcher… {p}",
    launcherFail: "Impossible de mettre à jour le launcher : {e}",
    noNews: "Pas encore d'actualités",
    // Add-ons
    gameRunningAddons: "Le jeu est lancé : fermez-le pour modifier les extensions. Les mises à jour s'installeront à sa fermeture.",
    conflictActive: "Une ancienne copie installée à la main (halden) se trouve dans le dossier du jeu — elle sera mise de côté et la version du launcher installée",
    addonInfo: "À propos de {name}",
    addonVer: "Version {v}",
    addonNext: "la version {v} arrive avec la prochaine mise à jour",
    addonCheck: "Rechercher des changements",
    addonChecking: "Vérification des extensions…",
    addonSame: "Tout est à jour ({time})",
    addonLater: "prend effet au prochain lancement du jeu",
    addonChangedN: "Extensions modifiées : {n} — marquées ci-dessous",
    chipNew: "nouveau",
    chipUpdated: "mis à jour",
    chipOpts: "nouveaux réglages",
    addonSettings: "Réglages",
    cat_network: "Réseau et matchmaking",
    cat_interface: "Interface",
    cat_gameplay: "Jouabilité",
    cat_fixes: "Correctifs",
    cat_experiment: "Expériences",
    tevraOnly: "Tevra seulement",
    tevraOnlyNote: "Fonctionne seulement dans Tevra : non chargée dans Retribution d'origine.",
    vanillaCopy: "dans le jeu d'origine : version {v}",
    allAddons: "Toutes les extensions",
    addonNew: "nouvelle : {name}",
    addonGone: "retirée : {name}",
    addonChgVer: "{name} : {from} → {to}",
    addonOpts: "{name} : ses réglages ont changé",
    // Settings: general pane, clean-up, logs, removal
    unTitle: "Désinstaller Tevra",
    unBtn: "Supprimer complètement Tevra",
    unNote: "le mod, toutes les extensions et les fichiers du launcher dans le dossier du jeu ; ensuite Steam vérifie le jeu et vous retrouvez le jeu d'origine propre",
    unSure: "Sûr ? Cliquez encore pour supprimer",
    unDone: "Tevra supprimé ({n} fichiers). Steam vérifie maintenant les fichiers du jeu",
    gameFolder: "Dossier du jeu",
    open: "Ouvrir",
    language: "Langue",
    cache: "Garder les versions précédentes",
    usageTitle: "Comptage des utilisateurs",
    usage: "Me compter comme utilisateur du launcher",
    usageNote: "Une fois par jour, le launcher envoie une empreinte qui change chaque jour, avec sa version, le système et la version de Tevra. Aucun nom, aucune donnée Steam ni matérielle ; les jours ne peuvent pas être reliés entre eux.",
    behTitle: "Chat et fenêtre",
    muteMention: "Pas de son quand quelqu'un me mentionne (@nom) dans le chat",
    closeQuits: "Le bouton de fermeture quitte le launcher (au lieu de le cacher dans la zone de notification)",
    lanTitle: "Réseau local",
    lanShare: "Télécharger Tevra depuis les autres launchers du réseau local et le partager avec eux (plus rapide ; chaque fichier est vérifié par rapport à la version signée)",
    cacheNote: "y revenir est immédiat",
    mirror: "Miroir de téléchargement supplémentaire",
    netTitle: "Nos serveurs depuis cet ordinateur",
    netCheck: "Vérifier à nouveau",
    netFiles: "Téléchargements (mod et extensions)",
    netApi: "Ladder (chat, En ligne, salons, mises à jour du launcher)",
    netMoscow: "Moscou",
    netGermany: "Allemagne",
    netR2: "Cloudflare (stockage)",
    netMs: "{n} ms",
    netNone: "pas de réponse",
    netUsed: "utilisé",
    netWait: "Les serveurs n'ont pas encore été vérifiés.",
    netNoteDone: "Vérifiés au démarrage, puis de nouveau quand un serveur ne répond plus. Pas de ping : un petit téléchargement depuis chacun.",
    netNoteOld: "L'ordre du dernier démarrage ; la vérification est en cours.",
    save: "Enregistrer",
    repairTitle: "Réparation",
    repair: "Vérifier et réparer les fichiers",
    repairNote: "vérifie chaque fichier et ne retélécharge que les parties abîmées",
    junkTitle: "Nettoyage",
    junk: "Faire le ménage",
    junkNote: "retire les plugins égarés des anciennes versions et des paquets installés à la main (halden, anciennes copies dans Tevra_DLLs), puis remet tout en place selon vos cases cochées",
    junkAsk: "Faire le ménage ?",
    junkText: "Tout ce qui n'appartient pas à Tevra et n'est pas une extension que vous avez cochée part dans un dossier de sauvegarde : le paquet halden, les anciennes copies d'extensions, les restes des anciennes versions du launcher. Ensuite les fichiers sont vérifiés et les extensions cochées remises en place.",
    junkDo: "Nettoyer",
    junkCancel: "Annuler",
    junkDone: "Ménage fait : {n} fichiers déplacés vers {dir}",
    junkNone: "Rien à nettoyer",
    mirrors: "Miroirs configurés : {n}",
    diagTitle: "Journaux pour les développeurs",
    diagName: "Votre pseudo (facultatif)",
    sendLogs: "Envoyer les journaux",
    sendLogsNote: "envoie au développeur les journaux des extensions et du jeu (statistiques des salons, retard de l'observateur, bouton Continuer)",
    logsSent: "Journaux envoyés, merci ! Référence : {id}",
    sending: "Envoi…",
    gnTitle: "Serveurs de jeu depuis cet ordinateur",
    gnCheck: "Vérifier",
    gnChecking: "Vérification… (10 à 20 s)",
    gnNote: "Vérifié selon les mêmes règles que celles des extensions pour choisir un serveur. Jamais pendant que le jeu tourne.",
    gnGame: "Le jeu est lancé : la vérification attend sa fermeture pour ne pas gêner la partie.",
    gnNever: "Pas encore vérifié.",
    gnWhen: "vérifié à {time}",
    gnRelic: "Serveurs de jeu de Relic",
    gnRelicRelay: "Relais Relic",
    gnRelicApi: "API communautaire de Relic",
    gnClosed: "port fermé",
    gnSlowMs: "{n} ms — lent",
    gnStreamOk: "flux correct : {kb} Ko en {s} s",
    gnStreamCut: "flux coupé à {kb} Ko",
    gnRelicOk: "La connexion à Relic est bonne.",
    gnRelicBad: "La connexion à Relic a des problèmes : {why}. Les serveurs de relais peuvent aider.",
    gnRelicFwdOn: "La connexion à Relic a des problèmes : {why}. Le relais est activé.",
    gnRelicWait: "Les serveurs de Relic n'ont pas encore été vérifiés.",
    gnOwn: "Nos serveurs de jeu",
    gnFwd: "Serveurs de relais",
    gnTickOn: "extension activée",
    gnTickOff: "extension désactivée",
    gnTickNone: "pas d'extension",
    gnUdpMs: "UDP {n} ms",
    gnUdpNone: "pas de réponse UDP",
    gnBurst: "rafale {got}/{n}",
    gnBurstCut: "rafale {got}/{n}, les {tail} derniers perdus",
    gnTcpOk: "TCP correct ({kb} Ko)",
    gnTcpCut: "TCP coupé à {kb} Ko",
    gnTcpNone: "pas de TCP",
    gnNearest: "le plus proche",
    gnNotUsed: "non utilisé",
    gnOwnPick: "Notre matchmaking placerait votre partie sur : {node}.",
    gnOwnNone: "Aucun de nos serveurs n'est utilisable d'ici — les parties du matchmaking risquent de ne pas se connecter.",
    gnOwnOff: "Le matchmaking est désactivé. La case se trouve dans l'onglet Extensions.",
    gnOwnHow: "Les parties du matchmaking passent toujours par nos serveurs : le meilleur pour tous les joueurs, ou le plus proche de vous. Les autres salons sont des parties Relic.",
    gnFwdVia: "Les parties Relic passeraient par : {node}.",
    gnFwdNone: "Aucun serveur de relais n'est utilisable d'ici — les parties vont directement chez Relic.",
    gnFwdFit: "Utilisables pour le relais : {list}.",
    gnFwdOff: "Le relais est désactivé.",
    gnFwdNotNeeded: "Le relais est désactivé — inutile, la connexion à Relic est bonne.",
    gnTcpInfo: "Le jeu joint nos serveurs uniquement en UDP. Le TCP est indicatif : un arrêt vers 33 Ko signifie que la ligne coupe les connexions longues.",
    gnListLadder: "Liste des serveurs du ladder (signée), port UDP {port}.",
    gnListBuiltin: "Liste de serveurs intégrée (le ladder n'a pas répondu), port UDP {port}.",
    gnPoland: "Pologne",
    gnMoscow2: "Moscou 2",
    gnLobby: "Serveurs de salon du matchmaking",
    gnLobbyConn: "connecté en {n} ms",
    gnLobbyNone: "pas de réponse",
    gnLobbyDns: "nom introuvable",
    gnLobbyStream: "flux de {b} octets en {s} s",
    gnLobbyCut: "flux coupé : {b} octets en {s} s",
    gnLobbyNoAns: "le flux n'a pas répondu",
    gnLobbyNoStream: "flux non vérifié",
    gnLobbyUsed: "utilisé",
    gnLobbyPick: "Le matchmaking du jeu passe par notre serveur de salon {host}.",
    gnLobbyRelic: "Aucun de nos serveurs de salon n'est utilisable : le jeu parle directement à Relic (pas de nouveau matchmaking, recherche classique).",
    gnLobbyOff: "Le matchmaking est désactivé : le salon du jeu est celui de Relic. La case se trouve dans l'onglet Extensions.",
    gnLobbyHow: "Serveurs dans l'ordre ; le premier qui répond en 2,5 s et réussit le test de flux (60000+ sur 64 Ko en 4 s) est utilisé.",
    // Hotkeys
    hkGrid: "Raccourcis en grille (Grid Hotkeys)",
    hkGridNote: "touches selon la place du bouton sur le panneau de commandes, les mêmes pour toutes les races",
    hkMain: "Commandes principales",
    hkAll: "Toutes les touches",
    hkGridShadow: "Inutilisé avec la grille activée : ce sont les touches de la grille ci-dessus qui comptent",
    hkGrpObserver: "Observateur",
    hkSearch: "Chercher par nom ou par touche",
    hkReset: "Valeurs du jeu",
    hkHow: "cliquez sur une touche, puis appuyez sur la nouvelle (avec Ctrl / Maj / Alt si vous voulez) ; Échap annule. S'applique au prochain lancement du jeu.",
    hkSaved: "Raccourcis enregistrés — ils s'appliquent au prochain lancement du jeu",
    hkUnsaved: "Non enregistré : fermez le jeu puis cliquez sur Enregistrer",
    hkDup: "Même touche deux fois : {k}",
    hkCustom: "vos changements : {n}",
    hkNone: "par défaut",
    hkAb: "Capacités",
    hkUc1: "Construction, rangée 1",
    hkUc2: "Construction, rangée 2",
    hkUc3: "Construction, rangée 3",
    hkPress: "appuyez sur une touche…",
    // Chat, own card and Online block
    chToday: "Aujourd'hui",
    chYesterday: "Hier",
    chNeedBrowser: "Ce compte Steam s'est connecté depuis un autre ordinateur : confirmez une fois dans le navigateur.",
    chNoSteam: "Steam n'est pas lancé ici : connexion par le navigateur.",
    chLoginFail: "Connexion impossible. Cliquez sur « Envoyer les journaux » dans les Paramètres pour que nous voyions pourquoi.",
    chLoginAs: "Se connecter en tant que {name}",
    onMin: "{n} min",
    chWaiting: "En attente de la connexion Steam dans le navigateur…",
    chCancel: "Annuler",
    prNote: "Connectez-vous avec Steam pour discuter, voir votre classement et rejoindre les salons du launcher.",
    prGames: "Parties : {n} · {pct} % gagnées",
    prNoGames: "Pas encore de parties classées",
    nickStats: "Statistiques du joueur",
    nickSteam: "Profil Steam",
    chSending: "Envoi…",
    chNotSent: "Non envoyé",
    chRetry: "Réessayer",
    chDelete: "Supprimer",
    chOrig: "Original",
    onWatcher: "spectateur",
    onWatchers: "Spectateurs",
    chAll: "Tous",
    chDev: "Développeurs",
    chLogin: "Se connecter avec Steam",
    chLogout: "Se déconnecter",
    chSignInToWrite: "Connectez-vous pour écrire dans le chat.",
    chPlaceholder: "Écrivez un message… (Entrée pour envoyer, Maj+Entrée pour une nouvelle ligne)",
    chMembers: "Dans le launcher",
    chEmpty: "C'est calme ici. Dites bonjour !",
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
    onLadder: "Ladder",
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
    // Lobbies, lobby joins and live watch
    roomsTitle: "Salons ouverts",
    roomsNote: "Les salons que des joueurs préparent en ce moment dans le jeu. Rejoignez-les directement d'ici.",
    roomsNone: "Personne ne prépare de partie en ce moment.",
    roomsErr: "La liste n'est pas disponible pour l'instant.",
    roomsFree: "libre",
    roomsVan: "jeu d'origine",
    roomsOther: "autre mod",
    roomsObs: "Spectateurs",
    roomsPw: "mot de passe",
    // Developers' feedback
    fbAttach: "Joindre une image",
    fbSend: "Envoyer",
    fbPlaceholder: "Écrivez aux développeurs : ce qui ne va pas, ce que vous aimeriez…",
    fbEmpty: "Pas encore de messages. Dites-nous ce qui ne va pas ou ce que vous aimeriez — nous lisons tout et répondons ici.",
    fbSent: "Envoyé, merci !",
    fbDev: "Développeurs de Tevra",
    fbMe: "Vous",
    fbTooBig: "Image trop grande (8 Mo au maximum)",
  },
  de: {
    // Tabs, window and tray
    setGeneral: "Allgemein",
    home: "Start",
    settings: "Einstellungen",
    hotkeys: "Tastenkürzel",
    roomsTab: "Lobbys",
    trayOpen: "Tevra Launcher öffnen",
    trayQuit: "Beenden",
    components: "Add-ons",
    netTab: "Netzwerk und Server",
    langDefault: "Standard ({name})",
    // Home: status line, Play, versions
    news: "Neuigkeiten",
    play: "Spielen",
    install: "Tevra installieren",
    updating: "Wird aktualisiert…",
    running: "Das Spiel läuft",
    inGameDir: "Der Launcher liegt im Ordner von Dawn of War II – dadurch kann das Spiel abstürzen. Verschiebe den Launcher-Ordner an einen anderen Ort (zum Beispiel nach Dokumente) und starte ihn von dort.",
    ready: "Tevra {v} ist bereit",
    switchTo: "Zu {name} wechseln – Änderungen herunterladen",
    updateNow: "Jetzt aktualisieren",
    checking: "Dateien werden geprüft… {p} %",
    netChecking: "Wird geprüft…",
    downloading: "Aktualisiere {file}",
    meta: "Heruntergeladen {dl} · von der Festplatte übernommen {re} · aus dem lokalen Cache {fc} · Mirror {m}",
    done: "Fertig: {n} Datei(en) aktualisiert, {dl} heruntergeladen",
    upToDate: "Alles ist aktuell",
    cancel: "Abbrechen",
    cancelled: "Abgebrochen",
    connecting: "Verbindung zum Update-Server…",
    offline: "Keine Verbindung zum Update-Server – die installierte Version kannst du trotzdem spielen.",
    noGame: "Dawn of War II: Retribution nicht gefunden",
    noGameText: "Tevra Mod wird auf die Steam-Version des Spiels installiert.",
    getGame: "Spiel auf Steam holen",
    browse: "Ordner wählen…",
    rescan: "Erneut suchen",
    getSteam: "Steam installieren",
    launcherUpdate: "Neuer Launcher {v} verfügbar – zum Herunterladen klicken",
    starting: "Spiel wird gestartet…",
    main: "Haupt",
    mainNote: "die Version, die die meisten spielen",
    instant: "sofort",
    upTo: "bis zu {s}",
    needDl: "Download nötig",
    youPlay: "Du spielst {name}",
    notMain: "– in den Lobbys wird {name} gespielt",
    switching: "Wechsle zu {name}…",
    versions: "Versionen",
    archiveH: "Archiv",
    installedTag: "installiert",
    notInstalledShort: "nicht installiert",
    newsAll: "Alles lesen",
    newsLess: "Einklappen",
    newsLink: "Seite öffnen",
    evTitle: "Events",
    newsRelLauncher: "Tevra Launcher {v}",
    newsRelPatches: "Tevra-Patches {v}",
    evNow: "läuft jetzt",
    evInM: "in {n} Min.",
    evInH: "in {n} Std.",
    guardOff: "Vor dem Start abgeschaltet (im Launcher deaktivierte Add-ons, von Hand installierte Kopien): {list}.",
    guardLoader: "Im Spielordner liegt noch ein eigenständiger halden-Loader (winmm.dll): Einstellungen → Aufräumen.",
    playAfterSync: "Zuerst werden die Add-ons aktualisiert – danach startet das Spiel von selbst.",
    vanillaH: "Ohne Mod",
    vanillaName: "Vanilla Retribution",
    vanillaNote: "das Spiel, wie Relic es gemacht hat, ohne Tevra",
    vanillaTag: "Vanilla Retribution ist gewählt: Spielen startet das Spiel ohne Mod",
    vanillaWarn: "Du spielst Vanilla Retribution: Tevra-Lobbys und die Add-ons nur für Tevra gibt es hier nicht.",
    readyVanilla: "Vanilla Retribution ist bereit",
    guardVanillaLoader: "Der Loader der Add-ons ist noch nicht an seinem Platz: Vanilla startet ohne sie.",
    toVanilla: "Vanilla Retribution wird vorbereitet…",
    launcherNew: "Tevra Launcher {v} ist erschienen",
    launcherUpdateBtn: "Launcher aktualisieren",
    fwdOffer: "Deine Verbindung zu Relics Spielservern hat Probleme ({why}). Unsere Weiterleitungsserver können deine Spiele zu Relic bringen.",
    fwdOn: "Weiterleitung einschalten",
    fwdLater: "Nicht jetzt",
    fwdDone: "Die Weiterleitungsserver sind eingeschaltet – sie wirken ab dem nächsten Spielstart.",
    gnWhyClosed: "{n} von {m} Ports der Relic-Spielserver antworten nicht",
    gnWhyStream: "der Datenstrom zu Relic brach bei {kb} KB ab",
    gnWhySlow: "Relic antwortet in {n} ms",
    gnWhyBridge: "deine frühere Einstellung schickte jedes Spiel über unseren Server",
    launcherUpdating: "Launcher wird aktualisiert… {p}",
    launcherFail: "Der Launcher konnte nicht aktualisiert werden: {e}",
    noNews: "Noch keine Neuigkeiten",
    // Add-ons
    gameRunningAddons: "Das Spiel läuft: Schließe es, um Add-ons zu ändern. Updates werden installiert, sobald es beendet ist.",
    conflictActive: "Im Spielordner liegt eine alte, von Hand installierte Kopie (halden) – sie wird beiseitegelegt und die Launcher-Version installiert",
    addonInfo: "Über {name}",
    addonVer: "Version {v}",
    addonNext: "Version {v} kommt mit dem nächsten Update",
    addonCheck: "Auf Änderungen prüfen",
    addonChecking: "Add-ons werden geprüft…",
    addonSame: "Alles ist aktuell ({time})",
    addonLater: "wirkt ab dem nächsten Spielstart",
    addonChangedN: "Geänderte Add-ons: {n} – unten markiert",
    chipNew: "neu",
    chipUpdated: "aktualisiert",
    chipOpts: "neue Einstellungen",
    addonSettings: "Einstellungen",
    cat_network: "Netzwerk und Automatch",
    cat_interface: "Oberfläche",
    cat_gameplay: "Gameplay",
    cat_fixes: "Fehlerbehebungen",
    cat_experiment: "Experimente",
    tevraOnly: "Nur Tevra",
    tevraOnlyNote: "Funktioniert nur in Tevra: wird in Vanilla Retribution nicht geladen.",
    vanillaCopy: "in Vanilla: Version {v}",
    allAddons: "Alle Add-ons",
    addonNew: "neu: {name}",
    addonGone: "entfernt: {name}",
    addonChgVer: "{name}: {from} → {to}",
    addonOpts: "{name}: Einstellungen geändert",
    // Settings: general pane, clean-up, logs, removal
    unTitle: "Tevra entfernen",
    unBtn: "Tevra vollständig entfernen",
    unNote: "der Mod, alle Add-ons und die Dateien des Launchers im Spielordner; danach prüft Steam das Spiel und du hast ein sauberes Vanilla",
    unSure: "Sicher? Zum Entfernen noch einmal klicken",
    unDone: "Tevra entfernt ({n} Dateien). Steam prüft jetzt die Spieldateien",
    gameFolder: "Spielordner",
    open: "Öffnen",
    language: "Sprache",
    cache: "Frühere Versionen behalten",
    usageTitle: "Nutzerzählung",
    usage: "Mich als Launcher-Nutzer zählen",
    usageNote: "Einmal am Tag sendet der Launcher einen Hash, der sich täglich ändert, dazu seine Version, das Betriebssystem und die Tevra-Version. Keine Namen, keine Steam- oder Hardwaredaten; die Tage lassen sich nicht miteinander verknüpfen.",
    behTitle: "Chat und Fenster",
    muteMention: "Kein Ton, wenn mich jemand im Chat erwähnt (@Name)",
    closeQuits: "Die Schließen-Schaltfläche beendet den Launcher (statt ihn in den Infobereich zu legen)",
    lanTitle: "Lokales Netzwerk",
    lanShare: "Tevra von anderen Launchern im lokalen Netzwerk laden und mit ihnen teilen (schneller; jede Datei wird gegen die signierte Version geprüft)",
    cacheNote: "zurückwechseln geht dann sofort",
    mirror: "Zusätzlicher Download-Mirror",
    netTitle: "Unsere Server von diesem Computer aus",
    netCheck: "Erneut prüfen",
    netFiles: "Downloads (Mod und Add-ons)",
    netApi: "Ladder (Chat, Online, Räume, Launcher-Updates)",
    netMoscow: "Moskau",
    netGermany: "Deutschland",
    netR2: "Cloudflare (Speicher)",
    netMs: "{n} ms",
    netNone: "keine Antwort",
    netUsed: "in Benutzung",
    netWait: "Die Server wurden noch nicht geprüft.",
    netNoteDone: "Beim Start geprüft und erneut, wenn ein Server nicht mehr antwortet. Kein Ping – ein kleiner Download von jedem.",
    netNoteOld: "Die Reihenfolge vom letzten Start; diese wird gerade geprüft.",
    save: "Speichern",
    repairTitle: "Reparatur",
    repair: "Dateien prüfen und reparieren",
    repairNote: "prüft jede Datei und lädt nur beschädigte Teile neu herunter",
    junkTitle: "Aufräumen",
    junk: "Überreste entfernen",
    junkNote: "entfernt verirrte Plugins alter Versionen und von Hand installierter Pakete (halden, alte Kopien in Tevra_DLLs) und richtet danach alles nach deinen Häkchen neu ein",
    junkAsk: "Überreste entfernen?",
    junkText: "Alles, was weder zu Tevra gehört noch ein von dir angehaktes Add-on ist, kommt in einen Sicherungsordner: das halden-Paket, alte Kopien von Add-ons, Reste früherer Launcher-Versionen. Danach werden die Dateien geprüft und die angehakten Add-ons wieder eingesetzt.",
    junkDo: "Aufräumen",
    junkCancel: "Abbrechen",
    junkDone: "Aufgeräumt: {n} Dateien nach {dir} verschoben",
    junkNone: "Nichts aufzuräumen",
    mirrors: "Eingerichtete Mirrors: {n}",
    diagTitle: "Logs für die Entwickler",
    diagName: "Dein Spitzname (freiwillig)",
    sendLogs: "Logs senden",
    sendLogsNote: "sendet die Logs der Add-ons und des Spiels (Lobby-Statistik, Zuschauer-Verzögerung, Weiter-Schaltfläche) an den Entwickler",
    logsSent: "Logs gesendet, danke! Referenz: {id}",
    sending: "Wird gesendet…",
    gnTitle: "Spielserver von diesem Computer aus",
    gnCheck: "Prüfen",
    gnChecking: "Wird geprüft… (10–20 s)",
    gnNote: "Geprüft nach denselben Regeln, mit denen die Add-ons einen Server wählen. Nie, während das Spiel läuft.",
    gnGame: "Das Spiel läuft: Die Prüfung wartet, bis es beendet ist, damit sie das Match nicht stört.",
    gnNever: "Noch nicht geprüft.",
    gnWhen: "geprüft um {time}",
    gnRelic: "Relics Spielserver",
    gnRelicRelay: "Relic-Relay",
    gnRelicApi: "Relic-Community-API",
    gnClosed: "Port geschlossen",
    gnSlowMs: "{n} ms – langsam",
    gnStreamOk: "Datenstrom in Ordnung: {kb} KB in {s} s",
    gnStreamCut: "Datenstrom brach bei {kb} KB ab",
    gnRelicOk: "Die Verbindung zu Relic ist in Ordnung.",
    gnRelicBad: "Die Verbindung zu Relic hat Probleme: {why}. Weiterleitungsserver können helfen.",
    gnRelicFwdOn: "Die Verbindung zu Relic hat Probleme: {why}. Die Weiterleitung ist an.",
    gnRelicWait: "Relics Server wurden noch nicht geprüft.",
    gnOwn: "Unsere Spielserver",
    gnFwd: "Weiterleitungsserver",
    gnTickOn: "Add-on an",
    gnTickOff: "Add-on aus",
    gnTickNone: "kein Add-on",
    gnUdpMs: "UDP {n} ms",
    gnUdpNone: "keine UDP-Antwort",
    gnBurst: "Burst {got}/{n}",
    gnBurstCut: "Burst {got}/{n}, die letzten {tail} verloren",
    gnTcpOk: "TCP in Ordnung ({kb} KB)",
    gnTcpCut: "TCP brach bei {kb} KB ab",
    gnTcpNone: "kein TCP",
    gnNearest: "am nächsten",
    gnNotUsed: "nicht benutzt",
    gnOwnPick: "Unser Automatch würde dein Spiel hierhin legen: {node}.",
    gnOwnNone: "Keiner unserer Server ist von hier aus nutzbar – Automatch-Spiele kommen eventuell nicht zustande.",
    gnOwnOff: "Automatch ist aus. Das Häkchen ist im Tab Add-ons.",
    gnOwnHow: "Automatch-Spiele laufen immer über unsere Server: den besten für alle Spieler oder deinen nächstgelegenen. Andere Lobbys sind Relic-Spiele.",
    gnFwdVia: "Relic-Spiele würden über {node} laufen.",
    gnFwdNone: "Kein Weiterleitungsserver ist von hier aus nutzbar – die Spiele gehen direkt zu Relic.",
    gnFwdFit: "Für die Weiterleitung nutzbar: {list}.",
    gnFwdOff: "Die Weiterleitung ist aus.",
    gnFwdNotNeeded: "Die Weiterleitung ist aus – nicht nötig, die Verbindung zu Relic ist in Ordnung.",
    gnTcpInfo: "Das Spiel erreicht unsere Server nur über UDP. TCP dient zur Information: Ein Abbruch bei etwa 33 KB heißt, dass die Leitung lange Verbindungen kappt.",
    gnListLadder: "Serverliste der Ladder (signiert), UDP-Port {port}.",
    gnListBuiltin: "Eingebaute Serverliste (die Ladder hat nicht geantwortet), UDP-Port {port}.",
    gnPoland: "Polen",
    gnMoscow2: "Moskau 2",
    gnLobby: "Lobby-Server des Automatch",
    gnLobbyConn: "verbunden in {n} ms",
    gnLobbyNone: "keine Antwort",
    gnLobbyDns: "Name nicht gefunden",
    gnLobbyStream: "Datenstrom {b} Bytes in {s} s",
    gnLobbyCut: "Datenstrom abgebrochen: {b} Bytes in {s} s",
    gnLobbyNoAns: "Datenstrom ohne Antwort",
    gnLobbyNoStream: "Datenstrom nicht geprüft",
    gnLobbyUsed: "in Benutzung",
    gnLobbyPick: "Der Automatch des Spiels geht an unseren Lobby-Server {host}.",
    gnLobbyRelic: "Keiner unserer Lobby-Server ist nutzbar: Das Spiel spricht direkt mit Relic (kein neuer Automatch, die klassische Suche).",
    gnLobbyOff: "Automatch ist aus: Die Lobby des Spiels ist die von Relic. Das Häkchen ist im Tab Add-ons.",
    gnLobbyHow: "Server der Reihe nach; benutzt wird der erste, der innerhalb von 2,5 s antwortet und die Datenstrom-Prüfung besteht (60000+ von 64 KB in 4 s).",
    // Hotkeys
    hkGrid: "Raster-Tastenkürzel (Grid Hotkeys)",
    hkGridNote: "Tasten nach dem Platz der Schaltfläche auf der Befehlsleiste, für alle Rassen gleich",
    hkMain: "Hauptbefehle",
    hkAll: "Alle Tasten",
    hkGridShadow: "Bei eingeschaltetem Raster unbenutzt: Es gelten die Rastertasten oben",
    hkGrpObserver: "Zuschauer",
    hkSearch: "Nach Name oder Taste suchen",
    hkReset: "Spielstandard",
    hkHow: "Taste anklicken, dann die neue drücken (auf Wunsch mit Strg / Umschalt / Alt); Esc bricht ab. Gilt ab dem nächsten Spielstart.",
    hkSaved: "Tastenkürzel gespeichert – sie gelten ab dem nächsten Spielstart",
    hkUnsaved: "Nicht gespeichert: Schließe das Spiel und klicke dann auf Speichern",
    hkDup: "Dieselbe Taste doppelt: {k}",
    hkCustom: "deine Änderungen: {n}",
    hkNone: "Standard",
    hkAb: "Fähigkeiten",
    hkUc1: "Bauen, Reihe 1",
    hkUc2: "Bauen, Reihe 2",
    hkUc3: "Bauen, Reihe 3",
    hkPress: "Taste drücken…",
    // Chat, own card and Online block
    chToday: "Heute",
    chYesterday: "Gestern",
    chNeedBrowser: "Dieses Steam-Konto hat sich von einem anderen Computer angemeldet: Bestätige einmal im Browser.",
    chNoSteam: "Steam läuft hier nicht: Anmeldung über den Browser.",
    chLoginFail: "Anmeldung fehlgeschlagen. Klicke in den Einstellungen auf „Logs senden“, damit wir sehen, warum.",
    chLoginAs: "Als {name} anmelden",
    onMin: "{n} Min.",
    chWaiting: "Warte auf die Steam-Anmeldung im Browser…",
    chCancel: "Abbrechen",
    prNote: "Melde dich mit Steam an, um zu chatten, deine Wertung zu sehen und Launcher-Räumen beizutreten.",
    prGames: "Spiele: {n} · {pct} % gewonnen",
    prNoGames: "Noch keine gewerteten Spiele",
    nickStats: "Spielerstatistik",
    nickSteam: "Steam-Profil",
    chSending: "Wird gesendet…",
    chNotSent: "Nicht gesendet",
    chRetry: "Erneut versuchen",
    chDelete: "Löschen",
    chOrig: "Original",
    onWatcher: "Zuschauer",
    onWatchers: "Zuschauer",
    chAll: "Alle",
    chDev: "Entwickler",
    chLogin: "Mit Steam anmelden",
    chLogout: "Abmelden",
    chSignInToWrite: "Melde dich an, um im Chat zu schreiben.",
    chPlaceholder: "Nachricht schreiben… (Enter sendet, Umschalt+Enter für eine neue Zeile)",
    chMembers: "Im Launcher",
    chEmpty: "Ruhig hier. Sag Hallo!",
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
    onLadder: "Ladder",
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
    // Lobbies, lobby joins and live watch
    roomsTitle: "Offene Lobbys",
    roomsNote: "Lobbys, die Spieler gerade im Spiel einrichten. Tritt ihnen direkt von hier aus bei.",
    roomsNone: "Gerade richtet niemand ein Spiel ein.",
    roomsErr: "Die Liste ist gerade nicht verfügbar.",
    roomsFree: "frei",
    roomsVan: "Vanilla",
    roomsOther: "anderer Mod",
    roomsObs: "Zuschauer",
    roomsPw: "Passwort",
    // Developers' feedback
    fbAttach: "Bild anhängen",
    fbSend: "Senden",
    fbPlaceholder: "Schreib den Entwicklern: was schiefging, was du dir wünschst…",
    fbEmpty: "Noch keine Nachrichten. Sag uns, was nicht stimmt oder was du dir wünschst – wir lesen alles und antworten hier.",
    fbSent: "Gesendet, danke!",
    fbDev: "Tevra-Entwickler",
    fbMe: "Du",
    fbTooBig: "Bild ist zu groß (höchstens 8 MB)",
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
  // A status that arrived before this script ran was drawn without these texts.
  if (S) render();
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
  renderHome();
  renderAddons();
  if (typeof onRender === 'function') onRender();
}

function reload() {
  return invoke('get_status').then((st) => { S = st; render(); return st; });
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

// ---- home view begin: setup guide, version picker, Play, update offer, status line, update events
// Everything the footer and the lower right of the Home view draw from S, and the update flow's
// events. Play is never blocked by a newer version of the mod: a newer version is only offered.

let netActive = false;   // from a `net` "start" until the first `progress`
let dlPrev = null;       // the last download sample {b: bytes, t: ms}
let speedEMA = 0;        // the blended download speed, bytes per second
let playAfterSync = false; // the add-on sync that Play started is running; the game starts after it
let updTarget = '';      // the channel id the update offer switches to
const STEAM_DOWNLOAD = 'https://store.steampowered.com/about/';

function chanName(c) { return (c && (L(c.name) || c.id)) || ''; }
function chanList() {
  return S && S.config && Array.isArray(S.config.channels) ? S.config.channels.filter((c) => c && typeof c === 'object') : [];
}
// The channel the installed files belong to: id and version, else the first with that version.
function installedChannel(chans) {
  const v = S && S.installed_version;
  if (!v) return null;
  return chans.find((c) => c.version === v && c.id === S.installed_channel) || chans.find((c) => c.version === v) || null;
}
function setStatus(text, html) {
  const el = $('statusText');
  if (!el) return;
  el.classList.remove('err');
  if (html) el.innerHTML = text; else el.textContent = text;
}
// A text with "{name}" and "{version}" kept for the first-only replacement below.
function firstReplace(s, name, version) {
  return String(s).replace('{name}', () => name).replace('{version}', () => version);
}

function renderSetup() {
  const box = $('setup');
  if (!box) return;
  if (S.game_found) { box.classList.add('hidden'); box.innerHTML = ''; return; }
  const game = (S.config && S.config.game) || {};
  const text = L(game.requirements) || t('noGameText');
  box.innerHTML = '<h3>' + esc(t('noGame')) + '</h3><p>' + esc(text) + '</p><div class="row">' +
    (S.steam_found ? '' : '<button class="btn red" data-act="getSteam">' + esc(t('getSteam')) + '</button>') +
    '<button class="btn gold" data-act="getGame">' + esc(t('getGame')) + '</button>' +
    '<button class="btn" data-act="browse">' + esc(t('browse')) + '</button>' +
    '<button class="btn" data-act="rescan">' + esc(t('rescan')) + '</button></div>';
  box.classList.remove('hidden');
}

function renderVersions() {
  const list = $('verList');
  const btn = $('verBtn');
  if (!list || !btn) return;
  const chans = chanList();
  const van = VAN();
  const act = installedChannel(chans);
  const mainCh = chans.find((c) => c.id === S.main_channel) || null;
  const costs = S.costs && typeof S.costs === 'object' ? S.costs : {};
  const locked = !!(S.busy || S.game_running || !S.game_found || !S.config_loaded);
  const entry = (c) => {
    const isAct = c === act;
    const isMain = !!mainCh && c.id === mainCh.id;
    let tags = '';
    if (isMain) tags = ' <span class="tag main">' + esc(t('main')) + '</span>';
    else if (L(c.badge)) tags = ' <span class="tag beta">' + esc(L(c.badge)) + '</span>';
    const note = isMain ? t('mainNote') : L(c.description);
    let cost;
    let ok = false;
    if (isAct && !van) { cost = '✓'; ok = true; }
    else if (isAct) cost = t('installedTag');
    else if (!Object.prototype.hasOwnProperty.call(costs, c.version) || costs[c.version] == null) cost = t('needDl');
    else if (Number(costs[c.version]) === 0) { cost = t('instant'); ok = true; }
    else cost = t('upTo', { s: mb(costs[c.version]) });
    const mark = isAct && !van;
    return '<button class="vi' + (mark ? ' act' : '') + '" data-id="' + esc(c.id) + '"' + (mark || locked ? ' disabled' : '') + '>' +
      '<span class="nm"><b>' + esc(chanName(c)) + '</b>' + tags + '<small>' + esc(note) + '</small></span>' +
      '<span class="cost' + (ok ? ' ok' : '') + '"' + (mark ? ' title="' + esc(t('installedTag')) + '"' : '') + '>' + esc(cost) + '</span></button>';
  };
  let html = '';
  if (chans.length) html += '<div class="lh">' + esc(t('versions')) + '</div>' + chans.filter((c) => !c.archive).map(entry).join('');
  const old = chans.filter((c) => c.archive);
  if (old.length) html += '<div class="lh">' + esc(t('archiveH')) + '</div>' + old.map(entry).join('');
  const vname = L(S.vanilla && S.vanilla.name) || t('vanillaName');
  if (S.vanilla_offered) {
    const vdis = van || S.busy || S.game_running || !S.game_found;
    html += '<div class="lh">' + esc(t('vanillaH')) + '</div><button class="vi' + (van ? ' act' : '') + '" data-game="vanilla"' + (vdis ? ' disabled' : '') + '>' +
      '<span class="nm"><b>' + esc(vname) + '</b><small>' + esc(L(S.vanilla && S.vanilla.description) || t('vanillaNote')) + '</small></span>' +
      '<span class="cost ok">' + (van ? '✓' : '') + '</span></button>';
  }
  list.innerHTML = html;

  // The button: vanilla, the installed channel, the main one before any install, or the bare version.
  btn.title = '';
  if (van) {
    btn.innerHTML = '<b>' + esc(vname) + '</b>';
    btn.title = t('vanillaTag');
  } else {
    const shown = act || (!S.installed_version ? mainCh : null);
    if (shown) {
      btn.innerHTML = '<b>' + esc(chanName(shown)) + '</b>' + (shown === act
        ? '<small class="ok">✓ ' + esc(t('installedTag')) + '</small>'
        : '<small>' + esc(t('notInstalledShort')) + '</small>');
    } else {
      const v = String(S.installed_version || '');
      const label = v ? (/^\d/.test(v) ? 'Tevra ' + v : v) : '—';
      btn.innerHTML = '<b>' + esc(label) + '</b>' + (v ? '<small class="ok">✓ ' + esc(t('installedTag')) + '</small>' : '');
    }
  }
  btn.disabled = !chans.length && !S.vanilla_offered;
  if (btn.disabled) verOpen(false);

  const warn = $('verWarn');
  if (warn) {
    let w = '';
    if (van) w = t('vanillaWarn');
    else if (act && mainCh && act.id !== mainCh.id) w = t('youPlay', { name: chanName(act) }) + ' ' + t('notMain', { name: chanName(mainCh) });
    warn.textContent = w;
    warn.classList.toggle('hidden', !w);
  }
}

function renderUpdBox() {
  const box = $('updBox');
  if (!box) return;
  const target = channelOf(S.installed_channel) || channelOf(S.channel);
  const show = !!(S.game_found && target && S.installed_version && target.version !== S.installed_version &&
    !S.busy && !S.game_running && !S.last_error);
  box.classList.toggle('hidden', !show);
  if (!show) { updTarget = ''; return; }
  updTarget = target.id;
  const raw = L(S.config && S.config.update_text) || t('switchTo', { name: '{name}', version: '{version}' });
  const cost = S.costs && Number(S.costs[target.version]);
  $('updText').innerHTML = '<b>' + esc(firstReplace(raw, chanName(target), target.version || '')) + '</b>' +
    (cost ? '<small>' + esc(t('upTo', { s: mb(cost) })) + '</small>' : '');
}

function renderPlay() {
  const play = $('play');
  const cancel = $('cancel');
  if (!play) return;
  if (cancel) cancel.classList.toggle('hidden', !S.busy);
  let key = 'play';
  let install = false;
  let disabled = false;
  if (S.busy) { key = 'updating'; install = true; disabled = true; }
  else if (S.game_running) { key = 'running'; disabled = true; }
  else if (!S.game_found) disabled = true;
  else if (!S.installed_version && !VAN()) { key = 'install'; install = true; disabled = !S.config_loaded; }
  play.textContent = t(key);
  play.classList.toggle('install', install);
  play.disabled = disabled;
}

function renderStatus() {
  if (S.busy || (typeof launcherInstalling === 'function' && launcherInstalling())) return;
  const text = $('statusText');
  const meta = $('statusMeta');
  if (!text || !meta) return;
  const bar = $('bar');
  if (bar) bar.classList.add('hidden');
  const cfg = !!S.config_loaded;
  let s = '';
  if (S.last_error && !cfg) s = t('offline');
  else if (S.last_error) s = winPath(S.last_error);
  else if (VAN()) s = t('readyVanilla');
  else if (S.installed_version) {
    const c = installedChannel(chanList());
    s = t('ready', { v: c ? chanName(c).replace(/^tevra\s+/i, '') : S.installed_version });
  } else s = cfg ? '' : t('connecting');
  const launch = !VAN() && S.config && S.config.launch && S.config.launch[S.os];
  const hint = launch ? L(launch.hint) : '';
  let m = [hint, winPath(S.game_dir)].filter((x) => x).join(' · ');
  if (!S.last_error && (S.installed_version || VAN()) && !hint) { s = ''; m = ''; }
  text.textContent = s;
  text.classList.toggle('err', !!S.last_error && cfg);
  meta.textContent = m;
}

function renderHome() {
  renderSetup();
  renderVersions();
  renderPlay();
  renderUpdBox();
  renderStatus();
}

function pickDir() {
  return invoke('pick_game_dir').then((st) => { if (st) { S = st; render(); } }, failToast);
}

function switchTo(id) {
  return invoke('switch_to', { id }).then(() => {
    if (S) { S.busy = true; render(); }
    const c = channelOf(id);
    if (c) setStatus(t('switching', { name: chanName(c) }));
    return true;
  }, (e) => { failToast(e); return false; });
}

function startUpdate(repair) {
  return invoke('start_update', { repair: !!repair }).then(() => {
    if (S) { S.busy = true; render(); }
    return true;
  }, (e) => { failToast(e); return false; });
}

function syncAddons() { return invoke('start_update', { repair: false, componentsOnly: true }); }

async function setGame(mode) {
  try {
    const st = await invoke('set_game_mode', { mode });
    if (st) S = st;
    render();
  } catch (e) { failToast(e); return; }
  if (!S || !compsNeedSync() || !(S.installed_version || VAN())) return;
  try {
    await syncAddons();
    S.busy = true;
    render();
    if (VAN()) setStatus(t('toVanilla'));
  } catch (e) { failToast(e); }
}

async function doPlay(synced) {
  try { await reload(); } catch (e) { /* decide with the last status */ }
  if (!S) return;
  if (!synced && (S.installed_version || VAN()) && !S.busy && compsNeedSync()) {
    try {
      await syncAddons();
      S.busy = true;
      playAfterSync = true;
      render();
      toast(t('playAfterSync'));
      return;
    } catch (e) { /* the game starts with what is there */ }
  }
  let guard;
  try { guard = (await invoke('play')) || {}; } catch (e) { failToast(e); return; }
  const parts = [t('starting')];
  const off = Array.isArray(guard.off) ? guard.off : [];
  if (off.length) parts.push(t('guardOff', { list: off.join(', ') }));
  if (guard.loader) parts.push(t('guardLoader'));
  if (guard.vanilla_loader_missing) parts.push(t('guardVanillaLoader'));
  toast(parts.join(' '), !!(guard.loader || guard.vanilla_loader_missing));
}

function playClick() {
  if (!S) return;
  if (S.installed_version || VAN()) doPlay(false);
  else switchTo(S.main_channel || S.channel);
}

function onNet(payload) {
  const parts = String(payload == null ? '' : payload).split('\t');
  if (parts[0] === 'start') {
    netActive = true;
    dlPrev = null;
    speedEMA = 0;
    if (S) { S.busy = true; render(); }
    if ($('bar')) $('bar').classList.add('hidden');
    setStatus(t('netChecking'));
    if ($('statusMeta')) $('statusMeta').textContent = '';
  } else if (parts[0] === 'try') {
    if (netActive) setStatus(t('netTry', { host: parts[1], k: parts[2], n: parts[3] }));
  } else if (parts[0] === 'fail') {
    setStatus(t('netFail', { host: parts[1] }));
  }
}

function onProgress(ev) {
  netActive = false;
  prog = ev ? ev.payload : null;
  if (!S) return;
  S.busy = true;
  render();
  renderProgress(prog);
}

function renderProgress(p) {
  if (!p || typeof p !== 'object') return;
  const bar = $('bar');
  const fill = $('barFill');
  if (bar) bar.classList.remove('hidden');
  const total = Number(p.bytes_total) || 0;
  const pct = total > 0 ? Math.min(100, Math.round(100 * (Number(p.bytes_done) || 0) / total)) : 0;
  if (fill) fill.style.width = pct + '%';
  let speed = '';
  if (p.phase !== 'checking') {
    const now = Date.now();
    const got = Number(p.downloaded) || 0;
    if (dlPrev && dlPrev.b <= got) {
      const dt = (now - dlPrev.t) / 1000;
      if (dt >= 0.25) {
        const rate = (got - dlPrev.b) / dt;
        speedEMA = speedEMA ? speedEMA * 0.65 + rate * 0.35 : rate;
        dlPrev = { b: got, t: now };
      }
    } else {
      dlPrev = { b: got, t: now };
    }
    if (speedEMA > 0) speed = ' · ' + mbps(speedEMA);
  }
  if (p.phase === 'checking') setStatus(t('checking', { p: pct }) + speed);
  else {
    const file = String(p.file == null ? '' : p.file).split('/').pop();
    setStatus(esc(t('downloading', { file })) + ' <b>' + pct + '%</b>' + esc(speed), true);
  }
  if ($('statusMeta')) $('statusMeta').textContent = t('meta', { dl: mb(p.downloaded), re: mb(p.reused), fc: mb(p.from_cache), m: p.mirror });
}

function onUpdateDone(ev) {
  const p = (ev && ev.payload) || {};
  netActive = false;
  return reload().catch(() => {}).then(() => {
    if (p.ok) {
      const sum = p.summary || {};
      if (sum.updated > 0) {
        toast(t('done', { n: sum.updated, dl: mb(sum.downloaded) }));
        if ($('bar')) $('bar').classList.add('hidden');
        setStatus('<b>' + esc(t('doneLine')) + '</b>', true);
        if ($('statusMeta')) $('statusMeta').textContent = t('metaDone', { dl: mb(sum.downloaded), re: mb(sum.reused), fc: mb(sum.from_cache) });
      } else {
        toast(t('upToDate'));
      }
    } else if (p.cancelled) {
      toast(t('cancelled'));
    } else {
      toast(p.error == null ? '' : p.error, true);
    }
    if (playAfterSync) {
      playAfterSync = false;
      // Also after a failed sync: the game can always be started.
      if (!p.cancelled && S && !S.busy && !S.game_running) return doPlay(true);
    }
    return null;
  });
}

// The configuration refresh with its add-on follow-up: marks what changed and brings the add-ons
// in line. Answers the list of changes, or null when the refresh was refused.
async function refresh() {
  const before = S && S.config ? compSnap(S.config) : null;
  let st;
  try { st = await invoke('refresh'); } catch (e) { failToast(e); return null; }
  if (!st) return null; // nothing to draw from: the last status stays
  S = st;
  const changes = before && S.config ? compDiff(before, compSnap(S.config)) : [];
  for (const c of changes) if (c.kind !== 'gone') COMP_CHG[c.id] = c.kind;
  render();
  if (changes.length) {
    let msg = t('addonChangedN', { n: changes.length });
    const gone = changes.filter((c) => c.kind === 'gone').map((c) => c.text);
    if (gone.length) msg += ' · ' + gone.join('; ');
    if ($('addonCheckNote')) $('addonCheckNote').textContent = msg;
    toast(msg);
  }
  if ((S.installed_version || VAN()) && !S.busy && !S.game_running && compsNeedSync()) {
    syncAddons().then(() => { S.busy = true; render(); }, () => { /* the next refresh tries again */ });
  }
  return changes;
}

function bindHome() {
  $('play').addEventListener('click', playClick);
  $('cancel').addEventListener('click', () => { invoke('cancel_update').catch(() => {}); });
  $('updateBtn').addEventListener('click', () => { if (updTarget) switchTo(updTarget); });
  $('verList').addEventListener('click', (e) => {
    const b = e.target.closest('.vi');
    if (!b || b.disabled || !S) return;
    verOpen(false);
    const act = installedChannel(chanList());
    if (b.dataset.game === 'vanilla') setGame('vanilla');
    else if (VAN() && act && b.dataset.id === act.id) setGame('tevra');
    else switchTo(b.dataset.id);
  });
  $('setup').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-act]');
    if (!b || !S) return;
    const game = (S.config && S.config.game) || {};
    if (b.dataset.act === 'getSteam') open(STEAM_DOWNLOAD);
    else if (b.dataset.act === 'getGame') open(game.store_url || 'steam://store/56400');
    else if (b.dataset.act === 'browse') pickDir();
    else if (b.dataset.act === 'rescan') reload().catch(failToast);
  });
}
// ---- home view end

// ---- add-ons view begin: the pinned add-ons on Home, the Add-ons tab, the sync rule, change marks
const COMP_CATS = ['network', 'interface', 'gameplay', 'fixes', 'experiment'];
const COMP_GROUPS = {
  network: ['relay', 'relay_fwd', 'automatch', 'steamkeep', 'ownlobby'],
  interface: ['matchtimer', 'apm', 'cooldowns', 'vizuverodi', 'loadingratings', 'joinsound', 'rusifikator'],
  gameplay: ['reverse', 'jumpretry', 'reinforcefix'],
  fixes: ['tevrafix_wmic', 'obsfix', 'crashlog'],
  experiment: ['roomjoin', 'netprobe'],
};
const COMP_CHG = {}; // add-on id -> "new", "ver" or "opts" until the launcher closes

function verNum(v) { return String(v == null ? '' : v).replace(/^[A-Za-z_]+-(?=\d)/, ''); }
function compBase(c) { return String(c.id == null ? '' : c.id).replace(/(_r\d+|_off)$/, ''); }
function compShown(c) { return !/(^|-)off$/i.test(String(c.latest == null ? '' : c.latest)); }
function naHere(c) { return VAN() && !c.vanilla_ok; }
function compOrder(c) { return typeof c.order === 'number' && isFinite(c.order); }
function compCat(c) {
  if (compOrder(c) && COMP_CATS.includes(c.category)) return c.category;
  const base = compBase(c);
  const listed = COMP_CATS.find((g) => COMP_GROUPS[g].includes(base));
  if (listed) return listed;
  return COMP_CATS.includes(c.category) ? c.category : 'experiment';
}
function compRank(c) {
  if (compOrder(c)) return c.order;
  const at = (COMP_GROUPS[compCat(c)] || []).indexOf(compBase(c));
  return at < 0 ? 1000000 : (at + 1) * 10;
}
function comps() { return S && Array.isArray(S.components) ? S.components.filter((c) => c && typeof c === 'object') : []; }
function compOf(id) { return comps().find((c) => c.id === id); }

// Whether the game folder's add-ons are out of line with the player's choice.
function compsNeedSync() {
  if (!S) return false;
  if (Array.isArray(S.old_copies) && S.old_copies.length) return true;
  if (S.mode_sync) return true;
  if (VAN()) return false;
  return comps().some((c) => (Array.isArray(c.conflicts) && c.conflicts.length > 0) ||
    (c.enabled && !c.installed) || (!c.enabled && c.installed) ||
    (c.enabled && c.installed && c.latest && c.installed !== c.latest));
}

function compVer(c) {
  if (VAN()) {
    if (naHere(c)) return t('tevraOnlyNote');
    if (c.vanilla_installed) return t('vanillaCopy', { v: verNum(c.vanilla_installed) });
    return c.latest ? t('addonVer', { v: verNum(c.latest) }) : '';
  }
  if (c.installed) {
    let s = t('addonVer', { v: verNum(c.installed) });
    if (c.latest && c.latest !== c.installed) s += ', ' + t('addonNext', { v: verNum(c.latest) });
    return s;
  }
  return c.latest ? t('addonVer', { v: verNum(c.latest) }) : '';
}

function compChips(c) {
  const kind = COMP_CHG[c.id];
  if (kind === 'new') return '<span class="chip hot">' + esc(t('chipNew')) + '</span>';
  if (kind === 'ver') return '<span class="chip up">' + esc(t('chipUpdated')) + '</span>';
  if (kind === 'opts') return '<span class="chip up">' + esc(t('chipOpts')) + '</span>';
  return '';
}

function optsHtml(c, lock) {
  const opts = Array.isArray(c.options) ? c.options.filter((o) => o && typeof o === 'object') : [];
  const dis = lock ? ' disabled' : '';
  const one = (o) => {
    const data = ' data-comp="' + esc(c.id) + '" data-opt="' + esc(o.id) + '"';
    const label = esc(L(o.name) || o.id);
    if (Array.isArray(o.choices) && o.choices.length) {
      const items = o.choices.map((ch) => '<option value="' + esc(ch.value) + '"' + (String(ch.value) === String(o.value) ? ' selected' : '') + '>' +
        esc(L(ch.name) || ch.value) + '</option>').join('');
      return '<label class="addon-opt pick"><span>' + label + '</span><select' + data + dis + '>' + items + '</select></label>';
    }
    return '<label class="addon-opt chk"><input type="checkbox"' + data + (o.on ? ' checked' : '') + dis + '><span>' + label + '</span></label>';
  };
  let out = '';
  for (let i = 0; i < opts.length;) {
    const group = L(opts[i].group);
    let block = '';
    for (; i < opts.length && L(opts[i].group) === group; i++) block += one(opts[i]);
    out += group ? '<div class="addon-grp"><div class="addon-sub">' + esc(group) + '</div>' + block + '</div>' : block;
  }
  return '<div class="addon-opts">' + out + '</div>';
}

function compCard(c, full, lock) {
  const na = naHere(c);
  const on = !!c.enabled && !na;
  const name = L(c.name) || String(c.id);
  const m = /^(.*\S)\s*\(([^()]*)\)\s*$/.exec(name);
  const nameHtml = m ? esc(m[1]) + ' <small>' + esc(m[2]) + '</small>' : esc(name);
  const conflict = !!c.enabled && Array.isArray(c.conflicts) && c.conflicts.length > 0;
  const pop = $('pop');
  const popOn = pop && !pop.classList.contains('hidden') && pop.dataset.id === String(c.id);
  let head = '<span class="addon-name" title="' + esc(name) + '">' + nameHtml + '</span>';
  let chips = full ? compChips(c) : '';
  if (na) chips += '<span class="chip na" title="' + esc(t('tevraOnlyNote')) + '">' + esc(t('tevraOnly')) + '</span>';
  if (chips) head += '<span class="addon-chips">' + chips + '</span>';
  if (conflict) head += '<span class="addon-warn" title="' + esc(t('conflictActive')) + '">!</span>';
  if (!full) head += '<button class="qm' + (popOn ? ' on' : '') + '" data-id="' + esc(c.id) + '" aria-label="' + esc(t('addonInfo', { name })) + '">?</button>';
  head += '<label class="switch"><input type="checkbox" role="switch" data-id="' + esc(c.id) + '"' + (c.enabled ? ' checked' : '') +
    (lock || na ? ' disabled' : '') + ' aria-label="' + esc(name) + '"><i></i></label>';
  let html = '<div class="addon' + (on ? '' : ' off') + (na ? ' na' : '') + '" data-id="' + esc(c.id) + '"><div class="addon-row">' + head + '</div>';
  if (full) {
    const desc = L(c.description);
    if (desc) html += '<div class="addon-desc">' + esc(desc) + '</div>';
    html += '<div class="addon-ver">' + esc([compVer(c), t('addonLater')].filter((x) => x).join(' · ')) + '</div>';
    if (conflict) html += '<div class="addon-note">' + esc(t('conflictActive')) + '</div>';
  }
  if (on && Array.isArray(c.options) && c.options.length) {
    html += (full ? '<div class="addon-opts-h">' + esc(t('addonSettings')) + '</div>' : '') + optsHtml(c, lock);
  }
  return html + '</div>';
}

function compSorted(list) {
  return list.map((c, i) => ({ c, i, r: compRank(c) })).sort((a, b) => a.r - b.r || a.i - b.i).map((x) => x.c);
}

// Draws one place: the Home panel (box = compBox) or the Add-ons tab (full).
function compList(box, list, full) {
  if (!list) return;
  const shown = comps().filter(compShown);
  const lock = !!(S.busy || S.game_running);
  const note = S.game_running ? '<div class="addon-note">' + esc(t('gameRunningAddons')) + '</div>' : '';
  if (!full) {
    let pinned = shown.filter((c) => c.home);
    if (!pinned.length) pinned = shown.filter((c) => c.id === 'relay');
    if (box) box.classList.toggle('hidden', !pinned.length);
    list.innerHTML = note + pinned.map((c) => compCard(c, false, lock)).join('');
    return;
  }
  let html = note;
  for (const cat of COMP_CATS) {
    const group = compSorted(shown.filter((c) => compCat(c) === cat));
    if (!group.length) continue;
    const onCount = group.filter((c) => c.enabled && !naHere(c)).length;
    const shut = COMP_SHUT.has(cat);
    html += '<div class="addon-group' + (shut ? ' shut' : '') + '" data-cat="' + cat + '">' +
      '<button class="addon-gh" data-cat="' + cat + '"><i class="chev"></i><span>' + esc(t(`cat_${cat}`)) + '</span>' +
      '<span class="n">' + onCount + ' / ' + group.length + '</span></button>' +
      (shut ? '' : '<div class="addon-cols">' + group.map((c) => compCard(c, true, lock)).join('') + '</div>') + '</div>';
  }
  list.innerHTML = html;
}

function renderAddons() {
  compList($('compBox'), $('components'), false);
  compList(null, $('allCompList'), true);
}

function popAddon(btn, c) {
  const pop = $('pop');
  if (!pop) return;
  if (!c || (!pop.classList.contains('hidden') && pop.dataset.id === String(c.id))) { popClose(); return; }
  const conflict = !!c.enabled && Array.isArray(c.conflicts) && c.conflicts.length > 0;
  pop.innerHTML = '<b>' + esc(L(c.name) || c.id) + '</b><p>' + esc(L(c.description)) + '</p>' +
    '<div class="v">' + esc([compVer(c), t('addonLater')].filter((x) => x).join(' · ')) + '</div>' +
    (conflict ? '<div class="w">' + esc(t('conflictActive')) + '</div>' : '');
  pop.dataset.id = String(c.id);
  pop.classList.remove('nick');
  pop.classList.remove('hidden');
  document.querySelectorAll('.qm.on').forEach((b) => b.classList.remove('on'));
  btn.classList.add('on');
  // Left of the add-on panel, level with the row, so that it covers none of the switches.
  const panel = ($('compBox') || btn).getBoundingClientRect();
  const at = btn.getBoundingClientRect();
  pop.style.left = Math.max(8, panel.left - pop.offsetWidth - 8) + 'px';
  pop.style.top = Math.max(8, Math.min(at.top - 12, window.innerHeight - pop.offsetHeight - 8)) + 'px';
}

// What the configuration says of each add-on: version, display name and options signature.
function compSnap(config) {
  const out = new Map();
  for (const c of config && Array.isArray(config.components) ? config.components : []) {
    if (!c || typeof c !== 'object' || c.id == null) continue;
    const list = Array.isArray(c.settings) && c.settings.length ? c.settings : (Array.isArray(c.options) ? c.options : []);
    const sig = list.filter((o) => o && typeof o === 'object').map((o) => String(o.id) + ':' +
      (Array.isArray(o.choices) ? o.choices.map((ch) => (ch && typeof ch === 'object' ? ch.value : ch)).join('/') : '')).join(',');
    out.set(String(c.id), { version: c.version == null ? '' : String(c.version), name: L(c.name) || String(c.id), sig });
  }
  return out;
}

function compDiff(before, after) {
  const out = [];
  for (const [id, a] of after) {
    const b = before.get(id);
    if (!b) out.push({ id, kind: 'new', text: t('addonNew', { name: a.name }) });
    else if (b.version !== a.version) out.push({ id, kind: 'ver', text: t('addonChgVer', { name: a.name, from: verNum(b.version), to: verNum(a.version) }) });
    else if (b.sig !== a.sig) out.push({ id, kind: 'opts', text: t('addonOpts', { name: a.name }) });
  }
  for (const [id, b] of before) if (!after.has(id)) out.push({ id, kind: 'gone', text: t('addonGone', { name: b.name }) });
  return out;
}

async function compSwitch(id, on) {
  try { await invoke('set_component', { id, on }); } catch (e) { render(); return; }
  // The stored choice shows at once, before the next status answer brings it.
  const c = compOf(id);
  if (c) c.enabled = on;
  if (S.installed_version || VAN()) {
    try { await syncAddons(); S.busy = true; } catch (e) { failToast(e); }
    render();
  } else {
    reload().catch(() => render());
  }
}

async function addonCheck() {
  const btn = $('addonCheck');
  const note = $('addonCheckNote');
  btn.disabled = true;
  note.textContent = t('addonChecking');
  const changes = await refresh();
  btn.disabled = false;
  if (changes == null) note.textContent = '';
  else if (!changes.length) {
    let time = '';
    try { time = new Date().toLocaleTimeString(lang, { hour: '2-digit', minute: '2-digit', hour12: false }); } catch (e) { time = new Date().toTimeString().slice(0, 5); }
    note.textContent = t('addonSame', { time });
  }
}

function bindAddons() {
  for (const id of ['components', 'allCompList']) {
    const el = $(id);
    el.addEventListener('change', (e) => {
      const x = e.target;
      if (x.matches('input[role=switch]')) compSwitch(x.dataset.id, x.checked);
      else if (x.matches('input[type=checkbox][data-opt]')) {
        invoke('set_comp_option', { comp: x.dataset.comp, opt: x.dataset.opt, on: x.checked }).then(() => reload(), failToast).catch(() => {});
      } else if (x.matches('select[data-opt]')) {
        invoke('set_comp_value', { comp: x.dataset.comp, opt: x.dataset.opt, value: x.value }).then(() => reload(), failToast).catch(() => {});
      }
    });
    el.addEventListener('click', (e) => {
      const qm = e.target.closest('.qm');
      if (qm) {
        // Not a click elsewhere: the popover's own closing rule must not see it.
        e.stopPropagation();
        verOpen(false);
        popAddon(qm, compOf(qm.dataset.id));
        return;
      }
      const gh = e.target.closest('.addon-gh');
      if (gh) {
        const cat = gh.dataset.cat;
        if (COMP_SHUT.has(cat)) COMP_SHUT.delete(cat); else COMP_SHUT.add(cat);
        PageLocalStorage.setJSON('compShut', Array.from(COMP_SHUT));
        if (S) render();
      }
    });
  }
  $('addonCheck').addEventListener('click', addonCheck);
}
// ---- add-ons view end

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
  bindHome();
  bindAddons();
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
