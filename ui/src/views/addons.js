/* The Add-ons view: the pinned add-ons on Home, the Add-ons tab, the sync rule and the marks of
   what the last configuration refresh changed. */

addTexts({
  en: {
    gameRunningAddons: "The game is running: close it to change add-ons. Updates are installed once it closes.",
    conflictActive: "An old hand-installed copy is in the game folder (halden) — it will be put aside and the launcher version installed",
    addonInfo: "About {name}",
    addonVer: "Version {v}",
    addonNext: "version {v} comes with the next update",
    addonCheck: "Check for changes",
    addonChecking: "Checking the add-ons…",
    addonSame: "Everything is up to date ({time})",
    addonLater: "takes effect the next time the game starts",
    addonLaterAll: "Changes to add-ons take effect the next time the game starts.",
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
  },
  ru: {
    gameRunningAddons: "Игра запущена: закройте её, чтобы менять дополнения. Обновления установятся, когда она закроется.",
    conflictActive: "В папке игры лежит старая копия, поставленная вручную (halden), — её уберут в сторону и поставят версию лаунчера",
    addonInfo: "О дополнении {name}",
    addonVer: "Версия {v}",
    addonNext: "версия {v} придёт со следующим обновлением",
    addonCheck: "Проверить изменения",
    addonChecking: "Проверяем дополнения…",
    addonSame: "Всё актуально ({time})",
    addonLater: "вступит в силу при следующем запуске игры",
    addonLaterAll: "Изменения дополнений вступают в силу при следующем запуске игры.",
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
  },
  es: {
    gameRunningAddons: "El juego está abierto: ciérralo para cambiar los complementos. Las actualizaciones se instalan en cuanto se cierre.",
    conflictActive: "Hay en la carpeta del juego una copia antigua instalada a mano (halden): se apartará y se instalará la versión del launcher",
    addonInfo: "Acerca de {name}",
    addonVer: "Versión {v}",
    addonNext: "la versión {v} llega con la próxima actualización",
    addonCheck: "Buscar cambios",
    addonChecking: "Comprobando los complementos…",
    addonSame: "Todo está al día ({time})",
    addonLater: "se aplica la próxima vez que inicies el juego",
    addonLaterAll: "Los cambios en los complementos se aplican la próxima vez que inicies el juego.",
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
    allAddons: "Ver todos",
    addonNew: "nuevo: {name}",
    addonGone: "retirado: {name}",
    addonChgVer: "{name}: {from} → {to}",
    addonOpts: "{name}: cambiaron sus ajustes",
  },
  fr: {
    gameRunningAddons: "Le jeu est lancé : fermez-le pour modifier les extensions. Les mises à jour s'installeront à sa fermeture.",
    conflictActive: "Une ancienne copie installée à la main (halden) se trouve dans le dossier du jeu — elle sera mise de côté et la version du launcher installée",
    addonInfo: "À propos de {name}",
    addonVer: "Version {v}",
    addonNext: "la version {v} arrive avec la prochaine mise à jour",
    addonCheck: "Rechercher des changements",
    addonChecking: "Vérification des extensions…",
    addonSame: "Tout est à jour ({time})",
    addonLater: "prend effet au prochain lancement du jeu",
    addonLaterAll: "Les changements d'extensions prennent effet au prochain lancement du jeu.",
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
    allAddons: "Tout voir",
    addonNew: "nouvelle : {name}",
    addonGone: "retirée : {name}",
    addonChgVer: "{name} : {from} → {to}",
    addonOpts: "{name} : ses réglages ont changé",
  },
  de: {
    gameRunningAddons: "Das Spiel läuft: Schließe es, um Add-ons zu ändern. Updates werden installiert, sobald es beendet ist.",
    conflictActive: "Im Spielordner liegt eine alte, von Hand installierte Kopie (halden) – sie wird beiseitegelegt und die Launcher-Version installiert",
    addonInfo: "Über {name}",
    addonVer: "Version {v}",
    addonNext: "Version {v} kommt mit dem nächsten Update",
    addonCheck: "Auf Änderungen prüfen",
    addonChecking: "Add-ons werden geprüft…",
    addonSame: "Alles ist aktuell ({time})",
    addonLater: "wirkt ab dem nächsten Spielstart",
    addonLaterAll: "Änderungen an Add-ons wirken ab dem nächsten Spielstart.",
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
  },
});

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
  if (kind === 'new') return html`<span class="chip hot">${t('chipNew')}</span>`;
  if (kind === 'ver') return html`<span class="chip up">${t('chipUpdated')}</span>`;
  if (kind === 'opts') return html`<span class="chip up">${t('chipOpts')}</span>`;
  return '';
}

function optsHtml(c, lock) {
  const opts = Array.isArray(c.options) ? c.options.filter((o) => o && typeof o === 'object') : [];
  const dis = lock ? ' disabled' : '';
  const one = (o) => {
    const data = html` data-comp="${c.id}" data-opt="${o.id}"`;
    const label = L(o.name) || o.id;
    if (Array.isArray(o.choices) && o.choices.length) {
      const items = o.choices.map((ch) => html`<option value="${ch.value}"${String(ch.value) === String(o.value) && ' selected'}>${L(ch.name) || ch.value}</option>`);
      return html`<label class="addon-opt pick"><span>${label}</span><select${data}${dis}>${items}</select></label>`;
    }
    return html`<label class="addon-opt chk"><input type="checkbox"${data}${o.on ? ' checked' : ''}${dis}><span>${label}</span></label>`;
  };
  const out = [];
  for (let i = 0; i < opts.length;) {
    const group = L(opts[i].group);
    const block = [];
    for (; i < opts.length && L(opts[i].group) === group; i++) block.push(one(opts[i]));
    out.push(group ? html`<div class="addon-grp"><div class="addon-sub">${group}</div>${block}</div>` : block);
  }
  return html`<div class="addon-opts">${out}</div>`;
}

function compCard(c, full, lock) {
  const na = naHere(c);
  const on = !!c.enabled && !na;
  const name = L(c.name) || String(c.id);
  const m = /^(.*\S)\s*\(([^()]*)\)\s*$/.exec(name);
  const nameHtml = m ? html`${m[1]} <small>${m[2]}</small>` : name;
  const conflict = !!c.enabled && Array.isArray(c.conflicts) && c.conflicts.length > 0;
  const pop = $('pop');
  const popOn = pop && !pop.classList.contains('hidden') && pop.dataset.id === String(c.id);
  const head = [html`<span class="addon-name" title="${name}">${nameHtml}</span>`];
  const chips = html`${full && compChips(c)}${na && html`<span class="chip na" title="${t('tevraOnlyNote')}">${t('tevraOnly')}</span>`}`;
  if (String(chips)) head.push(html`<span class="addon-chips">${chips}</span>`);
  if (conflict) head.push(html`<span class="addon-warn" title="${t('conflictActive')}">!</span>`);
  if (!full) head.push(html`<button class="qm${popOn && ' on'}" data-id="${c.id}" aria-label="${t('addonInfo', { name })}">?</button>`);
  // An add-on that does not work in this game mode is drawn off, whatever its stored switch says.
  head.push(html`<label class="switch"><input type="checkbox" role="switch" data-id="${c.id}"${on ? ' checked' : ''}${(lock || na) && ' disabled'} aria-label="${name}"><i></i></label>`);
  const body = [html`<div class="addon${on ? '' : ' off'}${na && ' na'}" data-id="${c.id}"><div class="addon-row">${head}</div>`];
  if (full) {
    const desc = L(c.description);
    if (desc) body.push(html`<div class="addon-desc">${desc}</div>`);
    const ver = compVer(c);
    if (ver) body.push(html`<div class="addon-ver">${ver}</div>`);
    if (conflict) body.push(html`<div class="addon-note">${t('conflictActive')}</div>`);
  }
  if (on && Array.isArray(c.options) && c.options.length) {
    body.push(full && html`<div class="addon-opts-h">${t('addonSettings')}</div>`, optsHtml(c, lock));
  }
  return html`${body}</div>`;
}

function compSorted(list) {
  return list.map((c, i) => ({ c, i, r: compRank(c) })).sort((a, b) => a.r - b.r || a.i - b.i).map((x) => x.c);
}

// Draws one place: the Home panel (box = compBox) or the Add-ons tab (full).
function compList(box, list, full) {
  if (!list) return;
  const shown = comps().filter(compShown);
  const lock = !!(S.busy || S.game_running);
  const note = S.game_running ? html`<div class="addon-note">${t('gameRunningAddons')}</div>` : '';
  if (!full) {
    let pinned = shown.filter((c) => c.home);
    if (!pinned.length) pinned = shown.filter((c) => c.id === 'relay');
    if (box) box.classList.toggle('hidden', !pinned.length);
    list.innerHTML = html`${note}${pinned.map((c) => compCard(c, false, lock))}`;
    return;
  }
  const groups = [];
  for (const cat of COMP_CATS) {
    const group = compSorted(shown.filter((c) => compCat(c) === cat));
    if (!group.length) continue;
    const onCount = group.filter((c) => c.enabled && !naHere(c)).length;
    const shut = COMP_SHUT.has(cat);
    groups.push(html`<div class="addon-group${shut && ' shut'}" data-cat="${cat}">${[
      html`<button class="addon-gh" data-cat="${cat}"><i class="chev"></i><span>${t(`cat_${cat}`)}</span>`,
      html`<span class="n">${onCount} / ${group.length}</span></button>`,
      !shut && html`<div class="addon-cols">${group.map((c) => compCard(c, true, lock))}</div>`,
    ]}</div>`);
  }
  // When changes apply is said once for the whole tab, not on every card.
  const later = groups.length ? html`<div class="note addon-later">${t('addonLaterAll')}</div>` : '';
  list.innerHTML = html`${note}${later}${groups}`;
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
  pop.innerHTML = html`<b>${L(c.name) || c.id}</b><p>${L(c.description)}</p>${[
    html`<div class="v">${[compVer(c), t('addonLater')].filter((x) => x).join(' · ')}</div>`,
    conflict && html`<div class="w">${t('conflictActive')}</div>`,
  ]}`;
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

// After a job that installed files: the marks of add-ons that are now in place at the offered
// version go (the install brought what the check found); marks of add-ons still to be installed
// (switched off, or new and off) stay until the launcher closes.
function compMarksInstalled() {
  for (const id of Object.keys(COMP_CHG)) {
    const c = compOf(id);
    const have = c ? String((VAN() ? c.vanilla_installed : c.installed) || '') : '';
    if (!c || (have && have === String(c.latest || ''))) delete COMP_CHG[id];
  }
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

registerView('addons', { bind: bindAddons, render: renderAddons });
