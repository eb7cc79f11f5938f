/* The Home view: setup guide, version picker, Play, update offer, status line and the update
   flow's events. Everything the footer and the lower right of the Home view draw from S. Play is
   never blocked by a newer version of the mod: a newer version is only offered. */

addTexts({
  en: {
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
    offlineNothing: "No connection to the update server — Tevra can be installed once the connection is back.",
    noGame: "Dawn of War II: Retribution not found",
    noGameText: "Tevra Mod is installed on top of the Steam version of the game.",
    getGame: "Get the game on Steam",
    browse: "Choose folder…",
    rescan: "Look again",
    getSteam: "Install Steam",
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
    installing: "Installing…",
    installingFile: "Installing {file}",
    installSize: "{done} of {total}",
    leftS: "about {n} s left",
    leftM: "about {n} min left",
    doneNoDl: "Done: {n} file(s) put back from this computer, nothing downloaded",
    metaDoneNoDl: "Nothing downloaded · reused from disk {re} · from cache {fc}",
  },
  ru: {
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
    offlineNothing: "Нет связи с сервером обновлений — установить Tevra можно будет, когда связь появится.",
    noGame: "Dawn of War II: Retribution не найдена",
    noGameText: "Tevra Mod ставится поверх Steam-версии игры.",
    getGame: "Купить игру в Steam",
    browse: "Выбрать папку…",
    rescan: "Искать снова",
    getSteam: "Установить Steam",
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
    installing: "Установка…",
    installingFile: "Устанавливается {file}",
    installSize: "{done} из {total}",
    leftS: "осталось около {n} с",
    leftM: "осталось около {n} мин",
    doneNoDl: "Готово: файлов восстановлено с этого компьютера — {n}, ничего не скачано",
    metaDoneNoDl: "Ничего не скачано · взято с диска {re} · из кэша {fc}",
  },
  es: {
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
    offlineNothing: "Sin conexión con el servidor de actualizaciones: podrás instalar Tevra cuando vuelva la conexión.",
    noGame: "No se encontró Dawn of War II: Retribution",
    noGameText: "Tevra Mod se instala sobre la versión de Steam del juego.",
    getGame: "Conseguir el juego en Steam",
    browse: "Elegir carpeta…",
    rescan: "Buscar de nuevo",
    getSteam: "Instalar Steam",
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
    installing: "Instalando…",
    installingFile: "Instalando {file}",
    installSize: "{done} de {total}",
    leftS: "quedan unos {n} s",
    leftM: "quedan unos {n} min",
    doneNoDl: "Listo: {n} archivo(s) restaurado(s) desde este equipo, sin descargas",
    metaDoneNoDl: "Nada descargado · reutilizado del disco {re} · de la caché {fc}",
  },
  fr: {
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
    offlineNothing: "Pas de connexion au serveur de mises à jour — vous pourrez installer Tevra dès le retour de la connexion.",
    noGame: "Dawn of War II: Retribution introuvable",
    noGameText: "Tevra Mod s'installe par-dessus la version Steam du jeu.",
    getGame: "Acheter le jeu sur Steam",
    browse: "Choisir le dossier…",
    rescan: "Chercher à nouveau",
    getSteam: "Installer Steam",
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
    installing: "Installation…",
    installingFile: "Installation de {file}",
    installSize: "{done} sur {total}",
    leftS: "encore environ {n} s",
    leftM: "encore environ {n} min",
    doneNoDl: "Terminé : {n} fichier(s) remis depuis cet ordinateur, rien téléchargé",
    metaDoneNoDl: "Rien téléchargé · repris du disque {re} · du cache {fc}",
  },
  de: {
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
    offlineNothing: "Keine Verbindung zum Update-Server – Tevra lässt sich installieren, sobald die Verbindung wieder steht.",
    noGame: "Dawn of War II: Retribution nicht gefunden",
    noGameText: "Tevra Mod wird auf die Steam-Version des Spiels installiert.",
    getGame: "Spiel auf Steam holen",
    browse: "Ordner wählen…",
    rescan: "Erneut suchen",
    getSteam: "Steam installieren",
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
    installing: "Wird installiert…",
    installingFile: "Installiere {file}",
    installSize: "{done} von {total}",
    leftS: "noch etwa {n} s",
    leftM: "noch etwa {n} Min.",
    doneNoDl: "Fertig: {n} Datei(en) von diesem Computer wiederhergestellt, nichts heruntergeladen",
    metaDoneNoDl: "Nichts heruntergeladen · von der Festplatte {re} · aus dem Cache {fc}",
  },
});


let netActive = false;   // from a `net` "start" until the first `progress`
let dlPrev = null;       // the last download sample {b: bytes, t: ms}
let speedEMA = 0;        // the blended download speed, bytes per second
let playAfterSync = false; // the add-on sync that Play started is running; the game starts after it
let updTarget = '';      // the channel id the update offer switches to
const STEAM_DOWNLOAD = 'https://store.steampowered.com/about/';

// Nothing of the mod is here yet: the job that runs is the first install, not an update.
function firstInstall() { return !!S && !S.installed_version && !VAN(); }

// The time a download still needs at the blended speed, as words; empty while unknown.
function timeLeft(bytes) {
  if (!(speedEMA > 0) || !(bytes > 0)) return '';
  const secs = bytes / speedEMA;
  return secs < 90 ? t('leftS', { n: Math.max(1, Math.round(secs)) }) : t('leftM', { n: Math.round(secs / 60) });
}

function chanName(c) { return (c && (L(c.name) || c.id)) || ''; }
// The version number inside a manifest id ("tevra-3.1.0" reads "3.1.0"); the id itself when it
// holds none. A raw id is never shown where a number exists.
function versionNumber(v) {
  const text = String(v || '');
  if (/^\d/.test(text)) return text;
  const m = text.match(/\d+(?:\.\d+)*/);
  return m ? m[0] : text;
}
// What follows the brand in "Tevra {v} is ready": the installed channel's name without the brand
// (in any script its name is written in), else the installed version's number.
function readyName(c, v) {
  if (c) return chanName(c).replace(/^(tevra|тевра)\s+/iu, '');
  return versionNumber(v);
}
function chanList() {
  return S && S.config && Array.isArray(S.config.channels) ? S.config.channels.filter((c) => c && typeof c === 'object') : [];
}
// The channel the installed files belong to: id and version, else the first with that version.
function installedChannel(chans) {
  const v = S && S.installed_version;
  if (!v) return null;
  return chans.find((c) => c.version === v && c.id === S.installed_channel) || chans.find((c) => c.version === v) || null;
}
// Plain text, or markup built with `html`.
function setStatus(text) {
  const el = $('statusText');
  if (!el) return;
  el.classList.remove('err');
  if (text instanceof Markup) el.innerHTML = text; else el.textContent = text;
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
  box.innerHTML = html`<h3>${t('noGame')}</h3><p>${text}</p><div class="row">${[
    !S.steam_found && html`<button class="btn red" data-act="getSteam">${t('getSteam')}</button>`,
    html`<button class="btn gold" data-act="getGame">${t('getGame')}</button>`,
    html`<button class="btn" data-act="browse">${t('browse')}</button>`,
    html`<button class="btn" data-act="rescan">${t('rescan')}</button>`,
  ]}</div>`;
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
    if (isMain) tags = html` <span class="tag main">${t('main')}</span>`;
    else if (L(c.badge)) tags = html` <span class="tag beta">${L(c.badge)}</span>`;
    const note = isMain ? t('mainNote') : L(c.description);
    let cost;
    let ok = false;
    if (isAct && !van) { cost = '✓'; ok = true; }
    else if (isAct) cost = t('installedTag');
    else if (!Object.prototype.hasOwnProperty.call(costs, c.version) || costs[c.version] == null) cost = t('needDl');
    else if (Number(costs[c.version]) === 0) { cost = t('instant'); ok = true; }
    else cost = t('upTo', { s: mb(costs[c.version]) });
    const mark = isAct && !van;
    return html`<button class="vi${mark && ' act'}" data-id="${c.id}"${(mark || locked) && ' disabled'}>${[
      html`<span class="nm"><b>${chanName(c)}</b>${tags}<small>${note}</small></span>`,
      html`<span class="cost${ok && ' ok'}"${mark && html` title="${t('installedTag')}"`}>${cost}</span></button>`,
    ]}`;
  };
  const parts = [];
  if (chans.length) parts.push(html`<div class="lh">${t('versions')}</div>`, chans.filter((c) => !c.archive).map(entry));
  const old = chans.filter((c) => c.archive);
  if (old.length) parts.push(html`<div class="lh">${t('archiveH')}</div>`, old.map(entry));
  const vname = L(S.vanilla && S.vanilla.name) || t('vanillaName');
  if (S.vanilla_offered) {
    const vdis = van || S.busy || S.game_running || !S.game_found;
    parts.push(html`<div class="lh">${t('vanillaH')}</div><button class="vi${van && ' act'}" data-game="vanilla"${vdis && ' disabled'}>${[
      html`<span class="nm"><b>${vname}</b><small>${L(S.vanilla && S.vanilla.description) || t('vanillaNote')}</small></span>`,
      html`<span class="cost ok">${van && '✓'}</span></button>`,
    ]}`);
  }
  list.innerHTML = html`${parts}`;

  // The button: vanilla, the installed channel, the main one before any install, or the bare version.
  btn.title = '';
  if (van) {
    btn.innerHTML = html`<b>${vname}</b>`;
    btn.title = t('vanillaTag');
  } else {
    const shown = act || (!S.installed_version ? mainCh : null);
    if (shown) {
      btn.innerHTML = html`<b>${chanName(shown)}</b>${shown === act
        ? html`<small class="ok">✓ ${t('installedTag')}</small>`
        : html`<small>${t('notInstalledShort')}</small>`}`;
    } else {
      const v = String(S.installed_version || '');
      const n = versionNumber(v);
      const label = v ? (/^\d/.test(n) ? 'Tevra ' + n : v) : '—';
      btn.innerHTML = html`<b>${label}</b>${v && html`<small class="ok">✓ ${t('installedTag')}</small>`}`;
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
  $('updText').innerHTML = html`<b>${firstReplace(raw, chanName(target), target.version || '')}</b>${
    cost ? html`<small>${t('upTo', { s: mb(cost) })}</small>` : ''}`;
}

function renderPlay() {
  const play = $('play');
  const cancel = $('cancel');
  if (!play) return;
  if (cancel) cancel.classList.toggle('hidden', !S.busy);
  let key = 'play';
  let install = false;
  let disabled = false;
  if (S.busy) { key = firstInstall() ? 'installing' : 'updating'; install = true; disabled = true; }
  else if (S.game_running) { key = 'running'; disabled = true; }
  else if (!S.game_found) disabled = true;
  else if (!S.installed_version && !VAN()) { key = 'install'; install = true; disabled = !S.config_loaded; }
  play.textContent = t(key);
  play.classList.toggle('install', install);
  play.classList.toggle('running', key === 'running');
  play.disabled = disabled;
}

function renderStatus() {
  if (S.busy || viewsCall('holdsStatus')) return;
  const text = $('statusText');
  const meta = $('statusMeta');
  if (!text || !meta) return;
  const bar = $('bar');
  if (bar) bar.classList.add('hidden');
  const cfg = !!S.config_loaded;
  let s = '';
  // Offline with nothing installed there is nothing to play yet: say what comes back with the link.
  if (S.last_error && !cfg) s = t(S.installed_version || VAN() ? 'offline' : 'offlineNothing');
  else if (S.last_error) s = winPath(S.last_error);
  else if (VAN()) s = t('readyVanilla');
  else if (S.installed_version) {
    const c = installedChannel(chanList());
    s = t('ready', { v: readyName(c, S.installed_version) });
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
    if (c) setStatus(firstInstall() ? t('installing') : t('switching', { name: chanName(c) }));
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

function onProgress(payload) {
  netActive = false;
  prog = payload;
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
  const first = firstInstall();
  if (p.phase === 'checking') setStatus(t('checking', { p: pct }) + speed);
  else {
    const file = String(p.file == null ? '' : p.file).split('/').pop();
    setStatus(html`${t(first ? 'installingFile' : 'downloading', { file })} <b>${pct}%</b>${speed}`);
  }
  // A first install says how big it is and how long it still takes.
  const meta = first && total > 0
    ? [t('installSize', { done: mb(p.bytes_done), total: mb(total) }), timeLeft(total - (Number(p.bytes_done) || 0))].filter((x) => x).join(' · ')
    : t('meta', { dl: mb(p.downloaded), re: mb(p.reused), fc: mb(p.from_cache), m: p.mirror });
  if ($('statusMeta')) $('statusMeta').textContent = meta;
}

function onUpdateDone(payload) {
  const p = payload || {};
  netActive = false;
  return reload().catch(() => {}).then(() => {
    if (p.ok) {
      compMarksInstalled();
      if (S) render();
      const sum = p.summary || {};
      if (sum.updated > 0) {
        // A repair that put files back from this computer downloaded nothing: it says so rather
        // than "downloaded 0.00 MB".
        const fetched = (Number(sum.downloaded) || 0) > 0;
        toast(fetched ? t('done', { n: sum.updated, dl: mb(sum.downloaded) }) : t('doneNoDl', { n: sum.updated }));
        if ($('bar')) $('bar').classList.add('hidden');
        setStatus(html`<b>${t('doneLine')}</b>`);
        if ($('statusMeta')) $('statusMeta').textContent = t(fetched ? 'metaDone' : 'metaDoneNoDl', { dl: mb(sum.downloaded), re: mb(sum.reused), fc: mb(sum.from_cache) });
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

registerView('home', {
  bind: bindHome,
  render: renderHome,
  events: { net: onNet, progress: onProgress, update_done: onUpdateDone },
});
