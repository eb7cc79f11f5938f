/* The header's banners: a newer launcher on offer (LU) and the publisher-server forwarding
   offer (FWD). */

addTexts({
  en: {
    launcherUpdate: "New launcher {v} is available — click to download",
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
  },
  ru: {
    launcherUpdate: "Вышел новый лаунчер {v} — нажмите, чтобы скачать",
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
  },
  es: {
    launcherUpdate: "Hay un launcher nuevo, {v}: haz clic para descargarlo",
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
  },
  fr: {
    launcherUpdate: "Un nouveau launcher {v} est disponible — cliquez pour le télécharger",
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
  },
  de: {
    launcherUpdate: "Neuer Launcher {v} verfügbar – zum Herunterladen klicken",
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
  },
});

const LU_QUICK_MS = 60000; // a quick re-check of the self-updater, while the configuration names a newer launcher
const LU_QUICK_MAX = 60;
const RELIC_AFTER_GAME_MS = 20000;

let luRetry = 0; // the pending quick re-check's timer
let luTries = 0;
let relicProbed = false;   // the start-up probe has been started
let relicSkipped = false;  // the last probe was skipped because the game ran

// True when version text a is newer than b: parts compared as whole numbers, missing ones 0.
function versionNewer(a, b) {
  const pa = String(a == null ? '' : a).split('.');
  const pb = String(b == null ? '' : b).split('.');
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = parseInt(pa[i], 10) || 0;
    const y = parseInt(pb[i], 10) || 0;
    if (x !== y) return x > y;
  }
  return false;
}

function launcherCheck() {
  invoke('launcher_check').then((v) => {
    if (v != null && !(LU && LU.installing)) LU = v;
    if (S) render();
  }, () => {});
}

function launcherRetrySoon() {
  if (luRetry || luTries >= LU_QUICK_MAX) return;
  luRetry = setTimeout(() => { luRetry = 0; luTries++; launcherCheck(); }, luTries ? LU_QUICK_MS : 0);
}

// The reason of a publisher probe's problem in the page language.
function relicWhy(p) {
  if (!p) return '';
  if (Number(p.closed) > 0) {
    const m = (Array.isArray(p.relays) && p.relays.length) || (Array.isArray(p.relays_ms) && p.relays_ms.length) || 3;
    return t('gnWhyClosed', { n: p.closed, m });
  }
  if (p.stream_ok === false) return t('gnWhyStream', { kb: Number(p.stream_kb) || 0 });
  if (Number(p.median_ms) > 200) return t('gnWhySlow', { n: p.median_ms });
  if (p.old_bridge) return t('gnWhyBridge');
  return p.why ? String(p.why) : '';
}

function relicProbe() {
  invoke('relic_probe').then((v) => {
    FWD = v;
    relicSkipped = !!(v && v.skipped);
    if (v && !v.skipped) FWD_LAST = v;
    if (S) render();
  }, () => { FWD = null; });
}

function renderLauncherBanner() {
  const box = $('launcherBanner');
  const text = $('launcherText');
  const btn = $('launcherBtn');
  box.classList.remove('link');
  box.title = '';
  if (S.in_game_dir) {
    text.textContent = t('inGameDir');
    box.title = text.textContent;
    btn.classList.add('hidden');
    box.classList.remove('hidden');
    return;
  }
  const cfg = S.launcher_update && typeof S.launcher_update === 'object' ? S.launcher_update : null;
  const v = (LU && LU.version) || (cfg && cfg.version);
  if (!v) { box.classList.add('hidden'); return; }
  if (cfg && (!LU || versionNewer(cfg.version, LU.version))) launcherRetrySoon();
  box.classList.remove('hidden');
  if (LU) {
    text.textContent = LU.installing ? t('launcherUpdating', { p: LU.pct || '' }) : t('launcherNew', { v });
    btn.classList.toggle('hidden', !!LU.installing);
    btn.disabled = !!(S.busy || S.game_running);
  } else {
    box.classList.add('link');
    text.textContent = L(cfg.text) || t('launcherUpdate', { v });
    btn.classList.add('hidden');
  }
  box.title = text.textContent;
}

async function launcherInstall() {
  if (!LU) return;
  LU.installing = true;
  LU.pct = '';
  render();
  try {
    await invoke('launcher_install');
  } catch (e) {
    LU.installing = false;
    render();
    toast(t('launcherFail', { e: errText(e) }), true);
  }
}

function onLauncherProgress(p) {
  if (!LU || !p) return;
  const done = Number(p.done) || 0;
  const total = Number(p.total) || 0;
  const pct = total > 0 ? Math.min(100, Math.round(100 * done / total)) : 0;
  LU.pct = total > 0 ? pct + '%' : mb(done);
  if (S) renderLauncherBanner();
  if (!LU.installing) return;
  const bar = $('bar');
  if (bar) bar.classList.remove('hidden');
  $('barFill').style.width = pct + '%';
  setStatus(html`${t('launcherUpdating', { p: '' })}<b>${LU.pct}</b>`);
  $('statusMeta').textContent = total > 0 ? mb(done) + ' / ' + mb(total) : mb(done);
}

function fwdDismissKey() {
  const d = new Date();
  return 'fwdoffer:' + d.getUTCFullYear() + '-' + String(d.getUTCMonth() + 1).padStart(2, '0');
}

function renderFwdBanner() {
  const box = $('fwdBanner');
  const fwd = (S.components || []).find((c) => c && c.id === 'relay_fwd');
  const dismissed = Array.isArray(S.dismissed) ? S.dismissed : [];
  const show = !!(FWD && FWD.problem && fwd && !fwd.enabled && !dismissed.includes(fwdDismissKey()) && !S.in_game_dir);
  box.classList.toggle('hidden', !show);
  if (!show) return;
  const text = t('fwdOffer', { why: relicWhy(FWD) });
  $('fwdText').textContent = text;
  box.title = text;
  $('fwdBtn').disabled = !!(S.busy || S.game_running);
}

// Switches the forwarding add-on on; the add-ons are brought in line when the game has the mod or
// runs vanilla, as every other add-on switch does.
async function fwdTurnOn() {
  try {
    await invoke('set_component', { id: 'relay_fwd', on: true });
    if (S && (S.installed_version || VAN())) {
      await syncAddons();
      S.busy = true;
    }
  } catch (e) { failToast(e); return; }
  toast(t('fwdDone'));
  FWD = null;
  reload().catch(() => {});
}

function bindBanners() {
  $('launcherBtn').addEventListener('click', (e) => { e.stopPropagation(); launcherInstall(); });
  $('launcherBanner').addEventListener('click', () => {
    if (!LU && S && S.launcher_update && !S.in_game_dir) open(S.launcher_update.url);
  });
  $('fwdBtn').addEventListener('click', fwdTurnOn);
  $('fwdLater').addEventListener('click', () => {
    invoke('set_setting', { key: 'dismiss', value: fwdDismissKey() }).catch(() => {}).then(() => {
      FWD = null;
      return reload();
    }).catch(() => {});
  });
}

registerView('banners', {
  bind: bindBanners,
  render() { renderLauncherBanner(); renderFwdBanner(); },
  holdsStatus: () => !!(LU && LU.installing),
  gameClosed() { if (relicSkipped) setTimeout(relicProbe, RELIC_AFTER_GAME_MS); },
  events: { launcher_progress: onLauncherProgress },
});
