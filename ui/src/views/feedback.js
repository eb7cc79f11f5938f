/* Home: the developers' feedback pane. */

addTexts({
  en: {
    fbAttach: "🖼 Picture",
    fbSend: "Send",
    fbPlaceholder: "Bug, idea, question… Paste a screenshot with Ctrl+V. Answers appear here.",
    fbEmpty: "No messages yet. Tell us what is wrong or what you would like — we read everything and answer here.",
    fbSent: "Sent, thank you!",
    fbDev: "Tevra developers",
    fbMe: "You",
    fbTooBig: "Picture is too big (max 8 MB)",
    fbTooMany: "Up to {n} pictures go with one message",
    fbTooMuch: "The pictures together may take at most {n} MB",
  },
  ru: {
    fbAttach: "🖼 Картинка",
    fbSend: "Отправить",
    fbPlaceholder: "Ошибка, идея, вопрос… Скриншот вставляется через Ctrl+V. Ответы появятся здесь.",
    fbEmpty: "Сообщений пока нет. Расскажите, что не так или чего хочется, — мы читаем всё и отвечаем здесь.",
    fbSent: "Отправлено, спасибо!",
    fbDev: "Разработчики Tevra",
    fbMe: "Вы",
    fbTooBig: "Картинка слишком большая (максимум 8 МБ)",
    fbTooMany: "К одному сообщению — не больше {n} картинок",
    fbTooMuch: "Все картинки вместе — не больше {n} МБ",
  },
  es: {
    fbAttach: "🖼 Imagen",
    fbSend: "Enviar",
    fbPlaceholder: "Error, idea, pregunta… Pega una captura con Ctrl+V. Las respuestas aparecen aquí.",
    fbEmpty: "Aún no hay mensajes. Cuéntanos qué va mal o qué te gustaría: lo leemos todo y respondemos aquí.",
    fbSent: "Enviado, ¡gracias!",
    fbDev: "Desarrolladores de Tevra",
    fbMe: "Tú",
    fbTooBig: "La imagen es demasiado grande (máx. 8 MB)",
    fbTooMany: "Como mucho {n} imágenes por mensaje",
    fbTooMuch: "Las imágenes juntas pueden ocupar como mucho {n} MB",
  },
  fr: {
    fbAttach: "🖼 Image",
    fbSend: "Envoyer",
    fbPlaceholder: "Bug, idée, question… Collez une capture d'écran avec Ctrl+V. Les réponses s'affichent ici.",
    fbEmpty: "Pas encore de messages. Dites-nous ce qui ne va pas ou ce que vous aimeriez — nous lisons tout et répondons ici.",
    fbSent: "Envoyé, merci !",
    fbDev: "Développeurs de Tevra",
    fbMe: "Vous",
    fbTooBig: "Image trop grande (8 Mo au maximum)",
    fbTooMany: "{n} images au plus par message",
    fbTooMuch: "Les images ensemble font au plus {n} Mo",
  },
  de: {
    fbAttach: "🖼 Bild",
    fbSend: "Senden",
    fbPlaceholder: "Fehler, Idee, Frage… Screenshot mit Strg+V einfügen. Antworten erscheinen hier.",
    fbEmpty: "Noch keine Nachrichten. Sag uns, was nicht stimmt oder was du dir wünschst – wir lesen alles und antworten hier.",
    fbSent: "Gesendet, danke!",
    fbDev: "Tevra-Entwickler",
    fbMe: "Du",
    fbTooBig: "Bild ist zu groß (höchstens 8 MB)",
    fbTooMany: "Höchstens {n} Bilder pro Nachricht",
    fbTooMuch: "Alle Bilder zusammen höchstens {n} MB",
  },
});

// The feedback pane's memory: the attached pictures (data URLs), the ids of the drawn thread,
// the polling interval, whether the tab is open and whether the thread was drawn once.
FB = { pics: [], last: '', timer: 0, open: false, shown: false };

const FB_PICTURE_MAX = 8388608;        // one picture, before it is read
// What one message may carry; the back end refuses more with its own text.
const FB_PICTURES_MAX = 6;
const FB_PICTURES_TOTAL_MAX = 48 * 1048576;
const FB_POLL_MS = 20000;

function fbTotal() { return FB.pics.reduce((n, p) => n + p.length, 0); }

function fbAddFile(file) {
  if (!file) return Promise.resolve();
  if (file.size > FB_PICTURE_MAX) { toast(t('fbTooBig'), true); return Promise.resolve(); }
  if (FB.pics.length >= FB_PICTURES_MAX) { toast(t('fbTooMany', { n: FB_PICTURES_MAX }), true); return Promise.resolve(); }
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = typeof reader.result === 'string' ? reader.result : '';
      // Checked again when read: several files may be on their way at once.
      if (FB.pics.length >= FB_PICTURES_MAX) toast(t('fbTooMany', { n: FB_PICTURES_MAX }), true);
      else if (fbTotal() + url.length > FB_PICTURES_TOTAL_MAX) toast(t('fbTooMuch', { n: FB_PICTURES_TOTAL_MAX / 1048576 }), true);
      else if (/^data:image\//.test(url)) { FB.pics.push(url); fbPics(); }
      resolve();
    };
    reader.onerror = () => resolve();
    reader.readAsDataURL(file);
  });
}

function fbPics() {
  const strip = $('fbPics');
  if (!strip) return;
  strip.innerHTML = html`${FB.pics.map((p, i) => html`<span><img src="${p}" alt=""><button data-i="${i}" aria-label="×">×</button></span>`)}`;
  strip.querySelectorAll('button').forEach((b) => b.addEventListener('click', () => {
    FB.pics.splice(Number(b.dataset.i), 1);
    fbPics();
  }));
}

async function fbSend() {
  const box = $('fbText');
  const btn = $('fbSend');
  const text = box.value.trim();
  if (!text && !FB.pics.length) return;
  btn.disabled = true;
  invoke('fb_set_name', { name: $('fbName').value }).catch(() => {});
  try {
    await invoke('fb_send', { text, images: FB.pics.slice() });
    box.value = '';
    FB.pics = [];
    fbPics();
    toast(t('fbSent'));
    fbLoad();
  } catch (e) { failToast(e); }
  btn.disabled = false;
}

function fbWatch() {
  clearInterval(FB.timer);
  FB.timer = 0;
  if (!FB.open || document.hidden) return;
  fbLoad();
  FB.timer = setInterval(fbLoad, FB_POLL_MS);
}

function fbWhen(ts) {
  const d = new Date(Number(ts) * 1000);
  if (isNaN(d.getTime())) return '';
  const opts = { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' };
  try { return d.toLocaleString(lang, opts); } catch (e) { return d.toLocaleString('en', opts); }
}

// The address of one picture of the thread; the back end names the base, and only an https one
// is shown inline.
function fbPicUrl(base, name, uid) {
  return base + encodeURIComponent(String(name)) + '?uid=' + encodeURIComponent(String(uid));
}

async function fbLoad() {
  let r;
  try { r = await invoke('fb_thread'); } catch (e) { return; }
  const box = $('fbMsgs');
  if (!box || !r || typeof r !== 'object') return;
  const msgs = objs(r.messages);
  const ids = JSON.stringify(msgs.map((m) => (m.id == null ? null : m.id)));
  if (FB.shown && ids === FB.last) return;
  FB.last = ids;
  const base = typeof r.img_base === 'string' ? r.img_base : '';
  const inline = !!httpsBase(base.replace(/\/+$/, ''));
  const uid = str(r.uid);
  const nearEnd = box.scrollHeight - box.scrollTop - box.clientHeight < 30;
  box.innerHTML = msgs.length ? html`${msgs.map((m) => {
    const dev = m.author === 'dev';
    const pics = (Array.isArray(m.images) ? m.images : []).map(str).filter((x) => x);
    return html`<div class="fb-m ${dev ? 'dev' : 'me'}"><div class="w">${dev ? t('fbDev') : (str(m.name) || t('fbMe'))} · ${fbWhen(m.ts)}</div><div class="tx">${str(m.text)}</div>${pics.map((p) => (base
      ? (inline ? html`<img src="${fbPicUrl(base, p, uid)}" alt="" data-url="${fbPicUrl(base, p, uid)}">` : html`<button class="h-link fb-pic" data-url="${fbPicUrl(base, p, uid)}">${p}</button>`)
      : ''))}</div>`;
  })}` : html`<div class="fb-empty">${t('fbEmpty')}</div>`;
  box.querySelectorAll('[data-url]').forEach((el) => el.addEventListener('click', () => open(el.dataset.url)));
  if (nearEnd || !FB.shown) box.scrollTop = box.scrollHeight;
  FB.shown = true;
}

// Start-up: the player's name and id for the developers.
async function fbStart() {
  const nameBox = $('fbName');
  try {
    const info = await invoke('fb_info');
    if (info && typeof info === 'object') {
      nameBox.value = str(info.name);
      const uid = str(info.uid);
      $('fbId').textContent = uid ? 'id ' + uid.slice(0, 8) : '';
    }
  } catch (e) { /* name and id stay empty */ }
  if ($('diagName')) diagNameFromProfile();
}

function bindFeedback() {
  const nameBox = $('fbName');
  nameBox.addEventListener('change', () => { invoke('fb_set_name', { name: nameBox.value }).catch(() => {}); });
  $('fbSend').addEventListener('click', fbSend);
  $('fbText').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); fbSend(); }
  });
  const file = $('fbFile');
  $('fbAttach').addEventListener('click', () => file.click());
  file.addEventListener('change', async () => {
    for (const f of Array.from(file.files || [])) await fbAddFile(f);
    file.value = '';
  });
  // A pasted picture goes to the feedback wherever the paste happened; other pastes stay.
  document.addEventListener('paste', (e) => {
    const items = e.clipboardData ? Array.from(e.clipboardData.items || []) : [];
    const images = items.filter((it) => it.kind === 'file' && /^image\//.test(it.type));
    if (!images.length) return;
    e.preventDefault();
    (async () => { for (const it of images) await fbAddFile(it.getAsFile()); })();
  });
  document.addEventListener('visibilitychange', fbWatch);
}

registerView('feedback', { bind: bindFeedback, start: fbStart });
