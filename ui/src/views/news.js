/* News, events, announcements and links on Home. Drawn from the status (news, links) and the
   events banner file (EV). */

addTexts({
  en: {
    news: "News",
    newsAll: "Read all",
    newsLess: "Collapse",
    newsLink: "Open the page",
    evTitle: "Events",
    newsRelLauncher: "Tevra Launcher {v}",
    newsRelPatches: "Tevra patches {v}",
    evNow: "on now",
    evInM: "in {n} min",
    evInH: "in {n} h",
    noNews: "No news yet",
    newsOffline: "No connection to the update server - the news shows once it answers.",
  },
  ru: {
    news: "Новости",
    newsAll: "Читать полностью",
    newsLess: "Свернуть",
    newsLink: "Открыть страницу",
    evTitle: "События",
    newsRelLauncher: "Tevra Launcher {v}",
    newsRelPatches: "Патчи Tevra {v}",
    evNow: "идёт сейчас",
    evInM: "через {n} мин",
    evInH: "через {n} ч",
    noNews: "Новостей пока нет",
    newsOffline: "Нет связи с сервером обновлений - новости появятся, когда он ответит.",
  },
  es: {
    news: "Noticias",
    newsAll: "Leer todo",
    newsLess: "Contraer",
    newsLink: "Abrir la página",
    evTitle: "Eventos",
    newsRelLauncher: "Tevra Launcher {v}",
    newsRelPatches: "Parches de Tevra {v}",
    evNow: "en curso",
    evInM: "en {n} min",
    evInH: "en {n} h",
    noNews: "Aún no hay noticias",
    newsOffline: "Sin conexión con el servidor de actualizaciones: las noticias aparecerán cuando responda.",
  },
  fr: {
    news: "Actualités",
    newsAll: "Tout lire",
    newsLess: "Réduire",
    newsLink: "Ouvrir la page",
    evTitle: "Événements",
    newsRelLauncher: "Tevra Launcher {v}",
    newsRelPatches: "Correctifs Tevra {v}",
    evNow: "en cours",
    evInM: "dans {n} min",
    evInH: "dans {n} h",
    noNews: "Pas encore d'actualités",
    newsOffline: "Pas de connexion au serveur de mises à jour - les actualités s'afficheront dès qu'il répondra.",
  },
  de: {
    news: "Neuigkeiten",
    newsAll: "Alles lesen",
    newsLess: "Einklappen",
    newsLink: "Seite öffnen",
    evTitle: "Events",
    newsRelLauncher: "Tevra Launcher {v}",
    newsRelPatches: "Tevra-Patches {v}",
    evNow: "läuft jetzt",
    evInM: "in {n} Min.",
    evInH: "in {n} Std.",
    noNews: "Noch keine Neuigkeiten",
    newsOffline: "Keine Verbindung zum Update-Server - die Neuigkeiten erscheinen, sobald er antwortet.",
  },
});

const EVENTS_AHEAD_MS = 14 * 86400000;
const NEWS_SHOWN = 12;
const NEWS_POINTS = 3;

// Small line drawings for links; constants of the page, so they go into markup as they are.
const LINK_ICONS = {
  out: markup('<svg class="lic" viewBox="0 0 16 16" aria-hidden="true"><path d="M9 2h5v5M14 2L7 9M12 10v4H2V4h4" fill="none" stroke="currentColor" stroke-width="1.6"/></svg>'),
  chat: markup('<svg class="lic" viewBox="0 0 16 16" aria-hidden="true"><path d="M2 3h12v8H7l-3 3v-3H2z" fill="none" stroke="currentColor" stroke-width="1.6"/></svg>'),
  news: markup('<svg class="lic" viewBox="0 0 16 16" aria-hidden="true"><path d="M2 3h10v10H2zM12 6h2v7h-2M4 6h6M4 9h6M4 11h4" fill="none" stroke="currentColor" stroke-width="1.4"/></svg>'),
  chart: markup('<svg class="lic" viewBox="0 0 16 16" aria-hidden="true"><path d="M2 14h12M4 12V8M8 12V3M12 12V6" fill="none" stroke="currentColor" stroke-width="1.8"/></svg>'),
};

const EVS = { i: 0, n: 0 }; // the card shown and the number of cards, kept between redraws
const NEWS_OPEN = new Set(); // unfolded news items ("date|title"), for this run

function evTime(s) {
  if (typeof s !== 'string' || !s) return NaN;
  return new Date(s).getTime();
}

function evList() {
  const cfg = S && S.config && Array.isArray(S.config.events) ? S.config.events : null;
  const now = Date.now();
  const fromFile = EV && Array.isArray(EV.events) ? EV.events : [];
  return (cfg || fromFile).filter((e) => e && typeof e === 'object').map((e) => {
    const s = evTime(e.start);
    const end = evTime(e.end);
    return { e, s, end: isNaN(end) ? s : end };
  }).filter((x) => !isNaN(x.s) && x.end >= now && x.s <= now + EVENTS_AHEAD_MS).sort((a, b) => a.s - b.s);
}

function evPoints(e) {
  let info = e.info;
  if (info && !Array.isArray(info) && typeof info === 'object') info = Array.isArray(info[lang]) ? info[lang] : info.en;
  const list = Array.isArray(info) ? info.map((x) => L(x)).filter((x) => x) : [];
  if (!list.length && e.place) list.push(L(e.place));
  return list.slice(0, 3);
}

function evCard(x, now) {
  const e = x.e;
  const d = new Date(x.s);
  let month = '';
  try { month = d.toLocaleDateString(lang, { month: 'short' }).replace('.', ''); } catch (err) { month = ''; }
  const time = String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
  const title = L(e.title);
  let tag = '';
  if (x.s <= now) tag = html`<span class="ev-tag now">${t('evNow')}</span>`;
  else if (x.s - now < 2 * 3600000) {
    const min = Math.max(1, Math.round((x.s - now) / 60000));
    tag = html`<span class="ev-tag">${min < 60 ? t('evInM', { n: min }) : t('evInH', { n: Math.round(min / 60) })}</span>`;
  }
  const link = e.url ? html`<button class="news-link ev-link" data-url="${e.url}" title="${t('newsLink')}" aria-label="${t('newsLink')}">${LINK_ICONS.out}</button>` : '';
  return html`<div class="ev-card"><div class="ev-date"><b>${d.getDate()}</b><span>${month}</span><i>${time}</i></div><div class="ev-body"><div class="ev-t"><span title="${title}">${title}</span>${tag}${link}</div>${
    evPoints(e).map((p) => html`<div class="ev-info">${p}</div>`)}</div></div>`;
}

function renderEvents() {
  if (!S) return;
  const box = $('evBox');
  const list = evList();
  if (!list.length) { box.classList.add('hidden'); box.innerHTML = ''; EVS.n = 0; return; }
  EVS.n = list.length;
  if (EVS.i > EVS.n - 1) EVS.i = EVS.n - 1;
  const now = Date.now();
  const many = EVS.n > 1;
  box.innerHTML = html`<div class="ev-head"><span class="ev-h">${t('evTitle')}</span>${many && html`<span class="ev-count">${EVS.i + 1} / ${EVS.n}</span>`}</div><div class="ev-stage">${
    many && html`<button class="ev-side" data-go="-1">‹</button>`}<div class="ev-view"><div class="ev-track" style="transform:translateX(-${EVS.i * 100}%)">${
    list.map((x) => evCard(x, now))}</div></div>${many && html`<button class="ev-side" data-go="1">›</button>`}</div>`;
  box.classList.remove('hidden');
}

// The events slider has a list to count down on: the configuration's or the events file's.
function evHasList() { return !!((S && S.config && Array.isArray(S.config.events)) || (EV && Array.isArray(EV.events))); }

function evGo(step) {
  if (EVS.n < 2) return;
  EVS.i = (EVS.i + step + EVS.n) % EVS.n;
  renderEvents();
}

// The first version of three dot-separated numbers in a text, as numbers, or null.
function newsVersion(s) {
  const m = /(\d+)\.(\d+)\.(\d+)/.exec(String(s == null ? '' : s));
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

function newsItems() {
  const cfg = S.config || {};
  const posts = (Array.isArray(cfg.news) ? cfg.news : []).filter((n) => n && typeof n === 'object').map((n) => {
    const url = typeof n.url === 'string' && /^https?:\/\//i.test(n.url) && !/^https?:\/\/[^/]+\/tevra\/?$/i.test(n.url) ? n.url : '';
    return { date: String(n.date || ''), title: L(n.title), text: L(n.text), url, items: [], ts: '' };
  });
  const postVersions = new Set(posts.map((p) => newsVersion(p.title)).filter((v) => v).map((v) => v.join('.')));
  const notes = (Array.isArray(S.release_news) ? S.release_news : []).filter((r) => r && typeof r === 'object').filter((r) => {
    if (r.kind === 'patches') return true;
    const v = newsVersion(r.version) || newsVersion(r.title);
    return !(v && postVersions.has(v.join('.')));
  }).map((r) => {
    const v = newsVersion(r.version) || newsVersion(r.title);
    const vs = v ? v.join('.') : '';
    const title = vs ? t(r.kind === 'patches' ? 'newsRelPatches' : 'newsRelLauncher', { v: vs }) : String(r.title || '');
    const ru = Array.isArray(r.items_ru) && r.items_ru.length ? r.items_ru : null;
    const items = (lang === 'ru' && ru ? ru : (Array.isArray(r.items) ? r.items : [])).map((x) => String(x));
    return { date: String(r.date || ''), title, text: '', url: '', items, ts: String(r.ts || '') };
  });
  const cmpVer = (a, b) => {
    const x = newsVersion(a.title) || [0, 0, 0];
    const y = newsVersion(b.title) || [0, 0, 0];
    for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return y[i] - x[i];
    return 0;
  };
  const textDesc = (a, b) => (a < b ? 1 : a > b ? -1 : 0);
  return posts.concat(notes).sort((a, b) => textDesc(a.date, b.date) || cmpVer(a, b) || textDesc(a.ts, b.ts)).slice(0, NEWS_SHOWN);
}

function renderNews() {
  const box = $('news');
  const items = newsItems();
  if (!items.length) {
    // Without a configuration: still connecting, or (the refresh failed) no connection.
    const key = S.config_loaded ? 'noNews' : S.last_error ? 'newsOffline' : 'connecting';
    box.innerHTML = html`<div class="news-empty">${t(key)}</div>`;
    return;
  }
  box.innerHTML = html`${items.map((n) => {
    const key = n.date + '|' + n.title;
    const open = NEWS_OPEN.has(key);
    const points = open ? n.items : n.items.slice(0, NEWS_POINTS);
    return html`<div class="news-item${open && ' open'}" data-key="${key}" data-more="${n.items.length > NEWS_POINTS ? '1' : ''}"><div class="nt"><span class="t">${n.title}</span>${
      n.url && html`<button class="news-link" data-url="${n.url}" title="${t('newsLink')}" aria-label="${t('newsLink')}">${LINK_ICONS.out}</button>`}</div>${
      n.date && html`<div class="d">${day(n.date)}</div>`}${n.text && html`<div class="x">${n.text}</div>`}${
      points.length ? html`<ul>${points.map((p) => html`<li>${p}</li>`)}</ul>` : ''}<button class="news-fold hidden">${t(open ? 'newsLess' : 'newsAll')}</button></div>`;
  })}`;
}

// Shows a fold button only where there is more to read; measures only while the list is shown.
function newsFolds() {
  const box = $('news');
  if (!box || !box.offsetParent) return;
  box.querySelectorAll('.news-item').forEach((item) => {
    const x = item.querySelector('.x');
    const cut = !!x && x.scrollHeight - x.clientHeight > 1;
    const more = item.classList.contains('open') || item.dataset.more === '1' || cut;
    item.querySelector('.news-fold').classList.toggle('hidden', !more);
  });
}

function renderAnnouncements() {
  const box = $('announcements');
  const today = new Date().toISOString().slice(0, 10);
  // Ids are compared as text: the dismissed list holds the text the close mark sent, and an id
  // may be a number in the configuration.
  const gone = Array.isArray(S.dismissed) ? S.dismissed.map(String) : [];
  const list = (S.config && Array.isArray(S.config.announcements) ? S.config.announcements : [])
    .filter((a) => a && typeof a === 'object' && !(a.id != null && gone.includes(String(a.id))) && !(a.until && String(a.until) < today));
  box.innerHTML = html`${list.map((a, i) => html`<div class="ann ${String(a.style || '')}" data-i="${i}"${a.url && html` data-url="${a.url}"`}><span class="tx">${L(a.text)}</span>${
    a.id != null && a.id !== '' && html`<button class="cl" data-id="${a.id}" aria-label="✕">✕</button>`}</div>`)}`;
}

function linkIcon(url) {
  const u = String(url == null ? '' : url).toLowerCase();
  if (u.includes('discord')) return LINK_ICONS.chat;
  if (u.includes('moddb')) return LINK_ICONS.news;
  if (/\/(stats|ladder)\b/.test(u)) return LINK_ICONS.chart;
  return LINK_ICONS.out;
}

function renderLinks() {
  const links = S.config && Array.isArray(S.config.links) ? S.config.links.filter((l) => l && typeof l === 'object') : [];
  $('footLinks').innerHTML = html`${links.map((l) => html`<button class="foot-link" data-url="${l.url}" title="${l.url}">${linkIcon(l.url)}<span>${L(l.title)}</span></button>`)}`;
}

function bindNews() {
  $('evBox').addEventListener('click', (e) => {
    const go = e.target.closest('[data-go]');
    if (go) { evGo(Number(go.dataset.go)); return; }
    const link = e.target.closest('[data-url]');
    if (link) open(link.dataset.url);
  });
  let downX = null;
  $('evBox').addEventListener('pointerdown', (e) => { downX = e.clientX; });
  $('evBox').addEventListener('pointerup', (e) => {
    if (downX == null) return;
    const dx = e.clientX - downX;
    downX = null;
    if (Math.abs(dx) > 40 && EVS.n > 1) evGo(dx < 0 ? 1 : -1);
  });
  $('news').addEventListener('click', (e) => {
    const link = e.target.closest('.news-link');
    if (link) { open(link.dataset.url); return; }
    const fold = e.target.closest('.news-fold');
    if (!fold) return;
    const key = fold.closest('.news-item').dataset.key;
    if (NEWS_OPEN.has(key)) NEWS_OPEN.delete(key); else NEWS_OPEN.add(key);
    renderNews();
    newsFolds();
  });
  if (typeof ResizeObserver === 'function') new ResizeObserver(() => newsFolds()).observe($('news'));
  $('announcements').addEventListener('click', (e) => {
    const cl = e.target.closest('.cl');
    if (cl) {
      invoke('set_setting', { key: 'dismiss', value: cl.dataset.id }).then(() => reload(), () => {}).catch(() => {});
      return;
    }
    const bar = e.target.closest('.ann');
    if (bar && bar.dataset.url) open(bar.dataset.url);
  });
  $('footLinks').addEventListener('click', (e) => {
    const b = e.target.closest('.foot-link');
    if (b) open(b.dataset.url);
  });
}

registerView('news', {
  bind: bindNews,
  render() { renderEvents(); renderAnnouncements(); renderNews(); renderLinks(); },
  fit: newsFolds,
});
