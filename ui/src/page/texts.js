/* The page texts: one table per language. This file holds the frame's own (tabs, window, tray);
   every view brings its own through `addTexts`. Spanish, French and German leave out the
   lobby-join and live-watch texts and a few progress lines; those show in English. */

const T = {
  en: {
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
  },
  ru: {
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
  },
  es: {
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
  },
  fr: {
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
  },
  de: {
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
  },
};

const LANG_NAMES = { en: 'English', ru: 'Русский', es: 'Español', fr: 'Français', de: 'Deutsch' };

// Adds a view's texts to the table: `more` holds one object per language code. A key the page
// already has is left as it is, so two views cannot overwrite each other's texts.
function addTexts(more) {
  for (const code of Object.keys(more || {})) {
    if (!T[code]) continue;
    for (const [k, v] of Object.entries(more[code])) if (!(k in T[code])) T[code][k] = v;
  }
  // A status that arrived before this script ran was drawn without these texts.
  if (S) render();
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

