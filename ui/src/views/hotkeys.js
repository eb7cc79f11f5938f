/* Settings, the hotkeys pane: the game's key bindings, edited by capture. */

addTexts({
  en: {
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
    hkNone: "game default",
    hkAb: "Abilities",
    hkUc1: "Build row 1",
    hkUc2: "Build row 2",
    hkUc3: "Build row 3",
    hkPress: "press a key…",
  },
  ru: {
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
    hkNone: "по умолчанию в игре",
    hkAb: "Способности",
    hkUc1: "Постройка, ряд 1",
    hkUc2: "Постройка, ряд 2",
    hkUc3: "Постройка, ряд 3",
    hkPress: "нажмите клавишу…",
  },
  es: {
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
    hkNone: "predeterminado del juego",
    hkAb: "Habilidades",
    hkUc1: "Construcción, fila 1",
    hkUc2: "Construcción, fila 2",
    hkUc3: "Construcción, fila 3",
    hkPress: "pulsa una tecla…",
  },
  fr: {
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
    hkNone: "par défaut du jeu",
    hkAb: "Capacités",
    hkUc1: "Construction, rangée 1",
    hkUc2: "Construction, rangée 2",
    hkUc3: "Construction, rangée 3",
    hkPress: "appuyez sur une touche…",
  },
  de: {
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
    hkNone: "Spielstandard",
    hkAb: "Fähigkeiten",
    hkUc1: "Bauen, Reihe 1",
    hkUc2: "Bauen, Reihe 2",
    hkUc3: "Bauen, Reihe 3",
    hkPress: "Taste drücken…",
  },
});

// The race groups in their order (each race the game's key file has a section for), then the
// observers.
const HK_GROUPS = ['space_marines', 'chaos_marines', 'eldar', 'orks', 'tyranids', 'imperial_guard', 'ordo_malleus', 't_tau', 'z_unecron', 'observer'];
const HK_GRID_ROWS = [
  { label: 'hkAb', keys: [1, 2, 3, 4, 5, 6, 7].map((i) => 'grid:AB_key_' + i) },
  ...[1, 2, 3].map((r) => ({ label: 'hkUc' + r, keys: [1, 2, 3, 4, 5, 6, 7].map((c) => 'grid:UC_Row' + r + '_Col' + c) })),
];
const HK_MAIN = ['attack', 'retreat', 'retreat_queue', 'repair', 'reinforce', 'overwatch', 'attackground', 'attackmelee', 'halt', 'stance',
  'rally', 'unload', 'retire', 'select_all', 'select_hq', 'select_hero', 'retreat_hero', 'retreat_all', 'retreat_beacon', 'next_primary_selection'];
const HK_RU = {
  attack: 'Атака', retreat: 'Отступление', retreat_queue: 'Отступление в очередь', repair: 'Ремонт', reinforce: 'Пополнение',
  overwatch: 'Автопополнение', attackground: 'Атака по земле', attackmelee: 'Атака в ближнем бою', halt: 'Стоп', stance: 'Стойка',
  rally: 'Точка сбора', unload: 'Высадка', retire: 'Отставка', select_all: 'Выбрать всех', select_hq: 'Выбрать штаб',
  select_hero: 'Выбрать героя', retreat_hero: 'Отступление героя', retreat_all: 'Отступление всех', retreat_beacon: 'Маяк отступления',
  next_primary_selection: 'Следующий выбор', event_cue_cycle: 'Следующее событие', systemmenu: 'Системное меню',
};
const HK_EN = { overwatch: 'auto-reinforce' };
const HK_LINK = { repair: [':sm_repair_pvp', ':ork_repair', ':eld_repair', ':tau_repair'] };
const HK_SHADOW = /unit creation|unit abilities|hero abilities|unit upgrades|hero upgrades|hero wargear/i;
const HK_MODIFIERS = ['ControlLeft', 'ControlRight', 'ShiftLeft', 'ShiftRight', 'AltLeft', 'AltRight', 'MetaLeft', 'MetaRight', 'OSLeft', 'OSRight'];
const KEYMAP = {
  Quote: 'Apostrophe', BracketLeft: 'LBracket', BracketRight: 'RBracket', Backquote: 'Grave',
  ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
  NumpadAdd: 'NumpadPlus', NumpadSubtract: 'NumpadMinus', NumpadMultiply: 'NumpadMultiply', NumpadDivide: 'NumpadSlash', NumpadDecimal: 'NumpadPeriod',
};
for (const k of ['Space', 'Tab', 'Enter', 'Backspace', 'Comma', 'Period', 'Slash', 'Semicolon', 'Backslash', 'Minus', 'Equal', 'Delete',
  'Insert', 'Home', 'End', 'PageUp', 'PageDown', 'Pause', 'CapsLock']) KEYMAP[k] = k;

const HK = { data: null, map: new Map(), edits: {}, grid: false, wait: '', waitAll: [], dirty: false, open: new Set(), loaded: false, loading: false };

function hkKey(b) { return String(b.scope || '') + ':' + String(b.name || ''); }
function hkVal(key) {
  if (Object.prototype.hasOwnProperty.call(HK.edits, key)) return HK.edits[key];
  const b = HK.map.get(key);
  return b && b.value != null ? String(b.value) : '';
}
function hkLinkVal(cmd) {
  const counts = new Map();
  for (const k of HK_LINK[cmd] || []) {
    if (!HK.map.has(k)) continue;
    const v = hkVal(k);
    counts.set(v, (counts.get(v) || 0) + 1);
  }
  let best = null;
  let most = 0;
  for (const [v, n] of counts) if (n > most) { best = v; most = n; }
  return best;
}
function hkMainKey(cmd) {
  if (HK_LINK[cmd]) {
    const v = hkLinkVal(cmd);
    const hit = HK_LINK[cmd].find((k) => HK.map.has(k) && hkVal(k) === v);
    if (hit) return hit;
  }
  if (HK.grid && HK.map.has('grid:' + cmd)) return 'grid:' + cmd;
  return ':' + cmd;
}
function hkMulti(cmd) {
  if (!HK_LINK[cmd]) return [];
  const v = hkLinkVal(cmd);
  const out = HK.map.has(':' + cmd) ? [':' + cmd] : [];
  for (const k of HK_LINK[cmd]) if (HK.map.has(k) && hkVal(k) === v) out.push(k);
  return out;
}
function hkPretty(name) {
  return String(name == null ? '' : name).replace(/_/g, ' ').replace(/^AB key /, '').replace(/UC Row(\d) Col(\d)/, 'row$1 · $2');
}
function hkName(cmd) {
  if (lang === 'ru' && HK_RU[cmd]) return HK_RU[cmd];
  if (lang !== 'ru' && HK_EN[cmd]) return HK_EN[cmd];
  return cmd.replace(/_/g, ' ');
}

function hkSetData(view) {
  HK.data = view && typeof view === 'object' ? view : { bindings: [], grid: false };
  HK.map = new Map();
  for (const b of Array.isArray(HK.data.bindings) ? HK.data.bindings : []) if (b && typeof b === 'object') HK.map.set(hkKey(b), b);
  HK.grid = !!HK.data.grid;
  HK.edits = {};
  HK.dirty = false;
}

// Keys used twice among commands that work at the same moment; a clash only counts when one of
// the keys differs from the game's default (the game's own defaults share some keys).
function hkDups() {
  const sets = [HK_MAIN.map(hkMainKey)];
  if (HK.grid) { sets[0] = sets[0].concat(HK_GRID_ROWS[0].keys); sets.push([].concat(...HK_GRID_ROWS.slice(1).map((r) => r.keys))); }
  const out = new Set();
  for (const keys of sets) {
    const byVal = new Map();
    for (const k of new Set(keys)) {
      const b = HK.map.get(k);
      const v = hkVal(k);
      if (!b || !v) continue;
      const low = v.toLowerCase();
      if (!byVal.has(low)) byVal.set(low, []);
      byVal.get(low).push(k);
    }
    for (const list of byVal.values()) {
      if (list.length < 2) continue;
      if (list.some((k) => hkVal(k) !== String(HK.map.get(k).default == null ? '' : HK.map.get(k).default))) list.forEach((k) => out.add(k));
    }
  }
  return out;
}

function hkBtn(key, dups, multi) {
  const b = HK.map.get(key);
  const v = hkVal(key);
  const def = String(b.default == null ? '' : b.default);
  const waiting = HK.wait === key;
  const cls = 'kk' + (v !== def ? ' chg' : '') + (dups.has(key) ? ' dup' : '') + (waiting ? ' wait' : '');
  const multiAttr = multi && multi.length > 1 ? html` data-multi="${multi.join(',')}"` : '';
  return html`<button class="${cls}" data-k="${key}"${multiAttr} title="${String(b.name || '') + ' — ' + t('hkNone') + ': ' + def}">${waiting ? t('hkPress') : v}</button>`;
}

function hkRender() {
  if (!HK.loaded) return;
  const dups = hkDups();
  $('hkGrid').checked = HK.grid;
  const grid = $('hkGridBox');
  grid.classList.toggle('off', !HK.grid);
  grid.innerHTML = html`${HK_GRID_ROWS.map((r) => html`<span class="lbl">${t(r.label)}</span>${r.keys.map((k) => (HK.map.has(k) ? hkBtn(k, dups) : html`<span></span>`))}`)}`;
  $('hkMain').innerHTML = html`${HK_MAIN.filter((cmd) => HK.map.has(hkMainKey(cmd))).map((cmd) => {
    const name = hkName(cmd);
    return html`<div class="hk-row"><span title="${name + '\n' + cmd}">${name}</span>${hkBtn(hkMainKey(cmd), dups, hkMulti(cmd))}</div>`;
  })}`;
  const q = $('hkSearch').value.trim().toLowerCase();
  const all = Array.from(HK.map.values());
  const match = (b) => !q || String(b.name || '').toLowerCase().includes(q) || hkVal(hkKey(b)).toLowerCase() === q ||
    String(b.section || '').toLowerCase().includes(q);
  $('hkAllList').innerHTML = html`${HK_GROUPS.map((g) => {
    const list = all.filter((b) => b.group === g && match(b));
    if (!list.length) return '';
    const open = !!q || HK.open.has(g);
    const title = g === 'observer' ? t('hkGrpObserver') : t(`race_${g}`);
    const icon = g === 'observer' ? '' : html`<img class="race" src="icons/races/${g}.svg" alt="">`;
    let body = '';
    if (open) {
      const rows = [];
      let section = null;
      for (const b of list) {
        if (b.section !== section) {
          section = b.section;
          const shadow = HK.grid && HK_SHADOW.test(String(section || ''));
          rows.push(html`<div class="hk-sec">${section}${shadow && html` <small>${t('hkGridShadow')}</small>`}</div>`);
        }
        const off = HK.grid && HK_SHADOW.test(String(b.section || ''));
        rows.push(html`<div class="hk-row${off && ' off'}"><span title="${hkPretty(b.name) + '\n' + b.name}">${hkPretty(b.name)}</span>${hkBtn(hkKey(b), dups)}</div>`);
      }
      body = html`<div class="hk-list">${rows}</div>`;
    }
    return html`<div class="hk-grp${open && ' open'}"><button class="hk-gh" data-g="${g}">${icon}<b>${title}</b><span class="n">${list.length}</span></button>${body}</div>`;
  })}`;
  const state = $('hkState');
  state.classList.toggle('warn', HK.dirty);
  if (HK.dirty) state.textContent = t('hkUnsaved');
  else {
    let n = Object.entries(HK.edits).filter(([k, v]) => HK.map.has(k) && v !== String(HK.map.get(k).value || '')).length;
    for (const [k, b] of HK.map) if (!Object.prototype.hasOwnProperty.call(HK.edits, k) && String(b.value || '') !== String(b.default || '')) n++;
    state.textContent = n ? t('hkCustom', { n }) : '';
  }
  $('hkSave').classList.toggle('hidden', !HK.dirty);
}

async function hkLoad() {
  if (HK.loaded || HK.loading) return;
  HK.loading = true;
  const pane = $('hotkeys');
  try {
    hkSetData(await invoke('hotkeys_get'));
    HK.loaded = true;
    pane.classList.remove('hk-refused');
    hkRender();
  } catch (e) {
    // Without key files there is nothing to edit: the reason alone, across the pane.
    pane.classList.add('hk-refused');
    $('hkGridBox').innerHTML = html`<div class="note">${errText(e)}</div>`;
  }
  HK.loading = false;
}

async function hkCommit() {
  const dups = hkDups();
  try {
    hkSetData(await invoke('hotkeys_save', { changes: Object.assign({}, HK.edits), grid: HK.grid }));
  } catch (e) {
    HK.dirty = true;
    hkRender();
    // While the game runs it holds the key files: the pane's own words say what to do.
    toast(S && S.game_running ? t('hkUnsaved') : errText(e), true);
    return;
  }
  hkRender();
  if (dups.size) {
    const keys = Array.from(new Set(Array.from(dups).map((k) => hkVal(k)).filter((v) => v)));
    toast(t('hkSaved') + '. ' + t('hkDup', { k: keys.join(', ') }), true);
  } else toast(t('hkSaved'));
}

function hkWait(btn) {
  HK.wait = btn.dataset.k;
  HK.waitAll = btn.dataset.multi ? btn.dataset.multi.split(',') : [HK.wait];
  hkRender();
}

// The key notation of a key event: "Control+", "Shift+", "Alt+" and a key name, or '' for a key
// the game has no name for.
function dowKey(e) {
  const c = String(e.code || '');
  let name = '';
  if (/^Key[A-Z]$/.test(c)) name = c.slice(3);
  else if (/^Digit[0-9]$/.test(c)) name = c.slice(5);
  else if (/^F([1-9]|1[0-2])$/.test(c) || /^Numpad[0-9]$/.test(c)) name = c;
  else if (Object.prototype.hasOwnProperty.call(KEYMAP, c)) name = KEYMAP[c];
  if (!name) return '';
  return (e.ctrlKey ? 'Control+' : '') + (e.shiftKey ? 'Shift+' : '') + (e.altKey ? 'Alt+' : '') + name;
}

// A capture belongs to the pane it was started in: leaving the pane, or the window losing the
// focus, ends it without a change, so that keys typed elsewhere (the chat box) stay theirs.
function hkCancelWait() {
  if (!HK.wait) return;
  HK.wait = '';
  HK.waitAll = [];
  hkRender();
}

function hkKeydown(e) {
  if (!HK.wait) return;
  if (!$('hotkeys').getClientRects().length) { hkCancelWait(); return; }
  if (HK_MODIFIERS.includes(e.code) || ['Control', 'Shift', 'Alt', 'Meta', 'OS'].includes(e.key)) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  const targets = HK.waitAll;
  HK.wait = '';
  HK.waitAll = [];
  const v = e.key === 'Escape' ? '' : dowKey(e);
  if (!v) {
    hkRender();
    if (HK.dirty) hkCommit();
    return;
  }
  for (const k of targets) HK.edits[k] = v;
  HK.dirty = true;
  hkRender();
  hkCommit();
}

function bindHotkeys() {
  // Taken before any other handler while a key waits.
  window.addEventListener('keydown', hkKeydown, true);
  window.addEventListener('blur', hkCancelWait);
  const pane = $('hotkeys');
  pane.addEventListener('click', (e) => {
    const k = e.target.closest('.kk');
    if (k) { hkWait(k); return; }
    const g = e.target.closest('.hk-gh');
    if (g) {
      if (HK.open.has(g.dataset.g)) HK.open.delete(g.dataset.g); else HK.open.add(g.dataset.g);
      hkRender();
    }
  });
  $('hkGrid').addEventListener('change', (e) => { HK.grid = e.target.checked; HK.dirty = true; hkRender(); hkCommit(); });
  $('hkSearch').addEventListener('input', hkRender);
  $('hkSave').addEventListener('click', hkCommit);
  $('hkReset').addEventListener('click', async () => {
    try { hkSetData(await invoke('hotkeys_reset')); } catch (e) { failToast(e); return; }
    HK.loaded = true;
    hkRender();
    toast(t('hkSaved'));
  });
}

registerView('hotkeys', {
  bind: bindHotkeys,
  render: hkRender,
  viewShown(name) { if (name !== 'settings') hkCancelWait(); },
  paneShown(id) { if (id === 'hotkeys') hkLoad(); else hkCancelWait(); },
});
