/* Functions every view uses: elements, escaping and the markup template, links, the toast,
   number and date formats, and the floating parts (popover, version list). */

function $(id) { return document.getElementById(id); }

function esc(s) {
  if (s == null) return '';
  return String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}

// Markup the page built itself (a `html` template's result, or `markup` around a constant). Only
// values of this type enter markup as they are.
class Markup {
  constructor(text) { this.text = text; }
  toString() { return this.text; }
}

// One inserted value: markup as it is, a list piece by piece, nothing for null, undefined and
// false (so that `${ok && html`...`}` works), everything else escaped.
function markupPiece(v) {
  if (v instanceof Markup) return v.text;
  if (Array.isArray(v)) return v.map(markupPiece).join('');
  if (v == null || v === false) return '';
  return esc(v);
}

// The template for markup: html`<b>${name}</b>` escapes `name`; a value that is itself a
// template's result (or marked with `markup`) goes in unchanged. The result assigns to
// innerHTML directly and joins into other templates.
function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i++) out += markupPiece(values[i]) + strings[i + 1];
  return new Markup(out);
}

// Marks a string of the page's own markup as safe to insert. Never for text from outside.
function markup(text) { return new Markup(String(text == null ? '' : text)); }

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

// A player's picture as a CSS variable; the address is percent-encoded so that it cannot leave
// the url(...) it stands in.
function avatar(url, cls) {
  const c = 'av' + (cls ? ' ' + cls : '');
  if (!url) return html`<i class="${c}"></i>`;
  const safe = String(url).replace(/['"()\\\s<>&]/g, (ch) => '%' + ch.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
  return html`<i class="${c}" style="--av:url(${safe})"></i>`;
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
