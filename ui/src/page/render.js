/* The redraw of the whole window, the background loads of the start-up and the frame's own
   bridge events. */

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

// Redraws the whole window from S: the texts and the header, then every registered view in
// registration order (banners, announcements, news and events, setup guide, version picker,
// Play, update offer, status line, add-ons and the settings panes; the Online block last), then
// fits what was drawn.
function render() {
  if (!S) return;
  renderTexts();
  renderHeader();
  viewsCall('render');
  fitViews();
}

// Fits what the views measure to their boxes, in whatever is drawn now (see `fit` in the view
// registry). The frame calls it after a redraw, a switch of the main view, a change of the
// window's size and the arrival of the fonts: a text set in another language, face or width
// while its view was hidden measured nothing then.
function fitViews() {
  viewsCall('fit');
}

function reload() {
  return invoke('get_status').then((st) => { S = st; render(); return st; });
}

/* ==== background loads of the start-up (each keeps its answer; failures stay quiet) ==== */

function evLoad() {
  invoke('events_get').then((v) => { EV = v; if (S) render(); }, () => {});
}

function netStatus() {
  invoke('net_status').then((v) => { NET_LAST = v; if (S) render(); }, () => {});
}

function roomLink() {
  if (!S) return; // the start-up takes the link once the first status is here
  invoke('room_link_take').then((link) => {
    if (link) viewsCall('roomLink', link);
  }, () => {});
}

/* ==== events of the update flow (the Home view draws what they carry) ==== */

function onGameRunning(ev) {
  if (!S) return;
  const running = !!(ev && ev.payload);
  S.game_running = running;
  render();
  if (!running) {
    refresh();
    viewsCall('gameClosed');
  }
}
