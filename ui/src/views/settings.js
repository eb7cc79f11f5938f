/* Settings, the general pane: game folder, language, cache, usage statistics, behaviour, repair,
   clean-up, logs and removal. */

addTexts({
  en: {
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
    cacheNote: "switching back to them is instant",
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
    diagTitle: "Logs for the developers",
    diagName: "Your nickname (optional)",
    sendLogs: "Send logs",
    sendLogsNote: "sends the logs of the add-ons and the game (lobby stats, observer lag, Continue button) to the developer",
    logsSent: "Logs sent, thank you! Reference: {id}",
    sending: "Sending…",
    cacheOff: "Off",
    setLockGame: "The game is running: close it to repair, clean up or remove Tevra.",
    setLockBusy: "Files are being updated: repair, clean-up and removal wait until that is done.",
    setLockNone: "Tevra is not installed: there is nothing to repair or clean up.",
  },
  ru: {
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
    cacheNote: "вернуться к ним можно мгновенно",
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
    diagTitle: "Логи для разработчиков",
    diagName: "Ваш ник (необязательно)",
    sendLogs: "Отправить логи",
    sendLogsNote: "отправляет разработчику логи дополнений и игры (статистика лобби, задержка наблюдателя, кнопка «Продолжить»)",
    logsSent: "Логи отправлены, спасибо! Номер: {id}",
    sending: "Отправка…",
    cacheOff: "Не хранить",
    setLockGame: "Игра запущена: закройте её, чтобы восстановить, очистить или удалить Tevra.",
    setLockBusy: "Файлы обновляются: восстановление, очистка и удаление ждут, пока это не закончится.",
    setLockNone: "Tevra не установлена: восстанавливать и очищать нечего.",
  },
  es: {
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
    cacheNote: "volver a ellas es instantáneo",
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
    diagTitle: "Registros para los desarrolladores",
    diagName: "Tu apodo (opcional)",
    sendLogs: "Enviar registros",
    sendLogsNote: "envía al desarrollador los registros de los complementos y del juego (estadísticas de sala, retraso del observador, botón Continuar)",
    logsSent: "Registros enviados, ¡gracias! Referencia: {id}",
    sending: "Enviando…",
    cacheOff: "No",
    setLockGame: "El juego está abierto: ciérralo para reparar, limpiar o quitar Tevra.",
    setLockBusy: "Se están actualizando archivos: reparar, limpiar y quitar esperan a que termine.",
    setLockNone: "Tevra no está instalado: no hay nada que reparar ni limpiar.",
  },
  fr: {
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
    cacheNote: "y revenir est immédiat",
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
    diagTitle: "Journaux pour les développeurs",
    diagName: "Votre pseudo (facultatif)",
    sendLogs: "Envoyer les journaux",
    sendLogsNote: "envoie au développeur les journaux des extensions et du jeu (statistiques des salons, retard de l'observateur, bouton Continuer)",
    logsSent: "Journaux envoyés, merci ! Référence : {id}",
    sending: "Envoi…",
    cacheOff: "Non",
    setLockGame: "Le jeu est lancé : fermez-le pour réparer, nettoyer ou retirer Tevra.",
    setLockBusy: "Des fichiers sont mis à jour : réparation, nettoyage et retrait attendent la fin.",
    setLockNone: "Tevra n'est pas installé : rien à réparer ni à nettoyer.",
  },
  de: {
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
    cacheNote: "zurückwechseln geht dann sofort",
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
    diagTitle: "Logs für die Entwickler",
    diagName: "Dein Spitzname (freiwillig)",
    sendLogs: "Logs senden",
    sendLogsNote: "sendet die Logs der Add-ons und des Spiels (Lobby-Statistik, Zuschauer-Verzögerung, Weiter-Schaltfläche) an den Entwickler",
    logsSent: "Logs gesendet, danke! Referenz: {id}",
    sending: "Wird gesendet…",
    cacheOff: "Aus",
    setLockGame: "Das Spiel läuft: Schließe es, um Tevra zu reparieren, aufzuräumen oder zu entfernen.",
    setLockBusy: "Dateien werden aktualisiert: Reparatur, Aufräumen und Entfernen warten, bis das fertig ist.",
    setLockNone: "Tevra ist nicht installiert: Es gibt nichts zu reparieren oder aufzuräumen.",
  },
});

const OS_NAMES = { windows: 'Windows', linux: 'Linux', macos: 'macOS' };
const UNINSTALL_ARMED_MS = 6000;

let diagTyped = false; // the player typed a log nickname during this run
let unArmed = 0;       // when the removal button was armed, 0 when it is not
let unRunning = false; // the removal was sent and has not answered yet

function renderSettings() {
  // A redraw during an upload keeps the pressed button's "sending" (the texts step put its label
  // back).
  for (const id of ['sendLogs', 'sendLogsHome']) {
    const b = $(id);
    if (b && b.dataset.sending === '1') { b.textContent = t('sending'); b.disabled = true; }
  }
  $('gameDir').value = winPath(S.game_dir) || '—';
  const cache = $('cache');
  const idx = Array.from(cache.options).findIndex((o) => Number(o.value) === Number(S.cache_mb));
  cache.selectedIndex = idx; // a value none of the entries has shows no selected entry
  $('usage').checked = S.usage_stats !== false;
  $('muteMention').checked = S.mute_mention === true;
  $('closeQuits').checked = S.close_quits === true;
  const locked = !!(S.busy || S.game_running || !S.installed_version);
  $('repair').disabled = locked;
  $('junk').disabled = locked;
  // Removal touches the game folder too: not while the game holds it or files are being written.
  $('uninstall').disabled = unRunning || !!(S.busy || S.game_running);
  // Greyed buttons say why.
  const why = S.game_running ? 'setLockGame' : S.busy ? 'setLockBusy' : !S.installed_version ? 'setLockNone' : '';
  const lockNote = document.querySelector('#setMain .set-lock');
  if (lockNote) {
    lockNote.textContent = why ? t(why) : '';
    lockNote.classList.toggle('hidden', !why);
  }
  // The label follows the armed state at every redraw: the texts step puts the idle label back.
  // A removal greyed while the game runs or files are written is no longer armed, so "Sure?" can
  // never come back on a button the player pressed before it was greyed.
  if (!$('uninstall').disabled) {
    $('uninstall').textContent = t(unArmedNow() ? 'unSure' : 'unBtn');
  } else if (!unRunning) {
    unArmed = 0;
    $('uninstall').textContent = t('unBtn');
  }
  const os = String(S.os == null ? '' : S.os);
  $('about').textContent = 'Tevra Launcher ' + (S.launcher_version || '') + ' · ' + (OS_NAMES[os] || os);
}

// Stores one setting and redraws the window from the new status; a refusal is not shown.
function saveSetting(key, value) {
  return invoke('set_setting', { key, value }).then(() => reload(), () => {}).catch(() => {});
}

// A question window: heading, text and buttons [{key, cls, act}]; removed when answered.
function askWindow(head, text, buttons) {
  const box = document.createElement('div');
  box.className = 'modal';
  box.innerHTML = html`<div class="box"><h3>${head}</h3><p>${text}</p><div class="row">${
    buttons.map((b, i) => html`<button class="btn ${b.cls}" data-i="${i}">${t(b.key)}</button>`)}</div></div>`;
  box.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-i]');
    if (!b) return;
    box.remove();
    const act = buttons[Number(b.dataset.i)].act;
    if (act) act();
  });
  document.body.appendChild(box);
  return box;
}

async function cleanJunk() {
  try {
    const r = (await invoke('clean_junk')) || {};
    const n = Array.isArray(r.moved) ? r.moved.length : 0;
    toast(n > 0 ? t('junkDone', { n, dir: r.backup || '' }) : t('junkNone'));
  } catch (e) { failToast(e); return; }
  startUpdate(true);
}

// The chat header keeps its tabs and the Home view's send-logs button on one row: where the
// label does not fit beside the tabs (longer languages, small windows) the button shows its icon
// alone, with the label as its tooltip and accessible name, and the tabs close up if need be.
function fitLogsButton() {
  const btn = $('sendLogsHome');
  const tabs = $('chTabs');
  const head = btn && btn.parentElement;
  if (!btn || !tabs || !head) return;
  const label = btn.textContent;
  btn.classList.remove('icon-only');
  head.classList.remove('tight');
  btn.removeAttribute('title');
  btn.setAttribute('aria-label', label);
  if (!head.clientWidth) return; // not drawn: measured again when it is
  const cs = getComputedStyle(head);
  const room = head.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
  const gap = parseFloat(cs.columnGap) || 0;
  const fits = () => tabs.offsetWidth + gap + btn.offsetWidth <= room;
  if (fits()) return;
  btn.classList.add('icon-only');
  btn.title = label;
  // Still too wide: the tabs close up as well.
  if (!fits()) head.classList.add('tight');
}

// The button that was pressed reads "sending" until the back end answers.
async function sendLogs(btn) {
  btn.disabled = true;
  btn.dataset.sending = '1';
  btn.textContent = t('sending');
  try {
    const id = await invoke('send_logs', { who: $('diagName').value.trim() });
    toast(t('logsSent', { id }));
  } catch (e) { failToast(e); }
  delete btn.dataset.sending;
  btn.disabled = false;
  btn.textContent = t(btn.dataset.t || 'sendLogs');
  fitLogsButton();
}

// The nickname for the logs follows the community profile unless the player typed one.
function diagNameFromProfile() {
  const me = CH.me;
  const name = me && me.signed_in && me.name ? String(me.name) : '';
  const fb = $('fbName');
  if (name && fb && !fb.value) {
    fb.value = name;
    invoke('fb_set_name', { name }).catch(() => {});
  }
  if (!diagTyped) $('diagName').value = name || PageLocalStorage.get('diagName') || '';
}

// Armed means "Sure?" is on the button: the second click removes only within the window.
function unArmedNow() { return !!unArmed && Date.now() - unArmed <= UNINSTALL_ARMED_MS; }

async function uninstallClick() {
  const btn = $('uninstall');
  // A click only removes when the button says "Sure?" now; whatever else it reads, it arms.
  if (!unArmedNow() || btn.textContent !== t('unSure')) {
    unArmed = Date.now();
    btn.textContent = t('unSure');
    setTimeout(() => {
      if (unArmed && !unArmedNow()) { unArmed = 0; btn.textContent = t('unBtn'); }
    }, UNINSTALL_ARMED_MS + 100);
    return;
  }
  unArmed = 0;
  unRunning = true;
  btn.disabled = true;
  try {
    const r = (await invoke('uninstall_tevra')) || {};
    toast(t('unDone', { n: Number(r.files) || 0 }));
    refresh();
  } catch (e) { failToast(e); }
  unRunning = false;
  btn.disabled = !!(S && (S.busy || S.game_running));
  btn.textContent = t('unBtn');
}

function bindSettings() {
  $('browse').addEventListener('click', pickDir);
  $('openDir').addEventListener('click', () => { invoke('open_game_dir').catch(failToast); });
  $('cache').addEventListener('change', (e) => saveSetting('cache_mb', Number(e.target.value)));
  $('usage').addEventListener('change', (e) => saveSetting('usage_stats', e.target.checked));
  $('muteMention').addEventListener('change', (e) => saveSetting('mute_mention', e.target.checked));
  $('closeQuits').addEventListener('change', (e) => saveSetting('close_quits', e.target.checked));
  $('repair').addEventListener('click', () => startUpdate(true));
  $('junk').addEventListener('click', () => askWindow(t('junkAsk'), t('junkText'), [
    { key: 'junkDo', cls: 'red', act: cleanJunk },
    { key: 'junkCancel', cls: 'gold' },
  ]));
  const dn = $('diagName');
  dn.addEventListener('input', () => { diagTyped = true; });
  // "change" fires when the player leaves a field whose text changed.
  dn.addEventListener('change', () => PageLocalStorage.set('diagName', dn.value.trim()));
  for (const id of ['sendLogs', 'sendLogsHome']) {
    const b = $(id);
    if (b) b.addEventListener('click', () => sendLogs(b));
  }
  $('uninstall').addEventListener('click', uninstallClick);
}

registerView('settings', { bind: bindSettings, render: renderSettings, fit: fitLogsButton });
