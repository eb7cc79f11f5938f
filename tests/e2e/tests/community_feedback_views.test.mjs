// The developers' feedback pane of Home against a scripted back end (the thread, pictures by file
// and by paste within their limits, sending, polling), and pictures of the community views in
// English and Russian (out/, or screens/ with UPDATE_SCREENS=1).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pageSuite, server, browser, outDir } from '../lib/page-suite.mjs';
import { NOW, THREAD, openCommunityPage, texts } from '../lib/community-fixture.mjs';

pageSuite({ pictures: true });

const open = (opts) => openCommunityPage(browser, server.url, opts);

test('feedback: the thread, pictures by file and by paste within their limits, sending', async () => {
  const { page, context, errors } = await open({ before: 'window.__sent = [];', answers: {
    fb_send: (a) => { window.__sent.push(a); return window.__C.sendFail ? { __reject: window.__C.sendFail } : { ok: true }; },
  } });
  await page.click('.ch-tab[data-room=dev]');
  await page.clock.runFor(10);
  assert.equal(await page.textContent('#fbId'), 'id 01234567');
  assert.deepEqual(await texts(page, '#fbMsgs .fb-m .w'), ['Me Myself · ' + await page.evaluate((ts) => fbWhen(ts), THREAD.messages[0].ts), 'Tevra developers · ' + await page.evaluate((ts) => fbWhen(ts), THREAD.messages[1].ts)]);
  assert.equal(await page.getAttribute('#fbMsgs img', 'src'), 'https://127.0.0.1:9/ladder/api/fb/img/shot%20one.png?uid=0123456789abcdef0123456789abcdef0123');

  // Pictures as files on disk: the browser reads them itself, where a buffer would cross the
  // browser's protocol as text (half a minute for 8 MiB on a loaded machine).
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-fb-'));
  let made = 0;
  const png = (size) => {
    const file = path.join(dir, String(made++), 'p.png');
    fs.mkdirSync(path.dirname(file));
    fs.writeFileSync(file, Buffer.alloc(size, 1));
    return file;
  };
  const pics = () => page.$$eval('#fbPics img', (e) => e.length);
  const cases = [
    { name: 'exactly 8 MiB', files: [png(8388608)], pics: 1, toast: null },
    { name: 'one byte more', files: [png(8388609)], pics: 1, toast: 'Picture is too big (max 8 MB)' },
    { name: 'five small at once, the sixth is the limit', files: Array(6).fill(png(1000)), pics: 6, toast: 'Up to 6 pictures go with one message' },
  ];
  for (const c of cases) {
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    await page.setInputFiles('#fbFile', c.files);
    await page.waitForFunction((n) => document.querySelectorAll('#fbPics img').length === n, c.pics);
    await page.clock.runFor(10);
    if (c.toast) assert.equal(await page.textContent('#toast'), c.toast, c.name);
    assert.equal(await pics(), c.pics, c.name);
  }
  // Removing one, then a pasted picture while the chat tab is open; pasted text stays a paste.
  await page.click('#fbPics span:first-child button');
  assert.equal(await pics(), 5);
  await page.click('.ch-tab[data-room=all]');
  const paste = (kind) => page.evaluate((k) => {
    const dt = new DataTransfer();
    if (k === 'image') dt.items.add(new File([new Uint8Array([137, 80, 78, 71])], 'clip.png', { type: 'image/png' }));
    else dt.setData('text/plain', 'just text');
    const ev = new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true });
    document.getElementById('chText').dispatchEvent(ev);
    return ev.defaultPrevented;
  }, kind);
  assert.equal(await paste('text'), false);
  assert.equal(await paste('image'), true);
  await page.waitForFunction(() => document.querySelectorAll('#fbPics img').length === 6);

  // A failed send keeps text and pictures; a good one clears them and loads the thread.
  await page.click('.ch-tab[data-room=dev]');
  await page.fill('#fbText', 'the relay test hangs');
  await page.evaluate(() => { window.__C.sendFail = 'the pictures are too big together: at most 48 MiB per message'; });
  await page.click('#fbSend');
  await page.clock.runFor(10);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('toast').textContent, document.getElementById('toast').className]), ['the pictures are too big together: at most 48 MiB per message', 'toast err']);
  assert.equal(await page.inputValue('#fbText'), 'the relay test hangs');
  assert.equal(await pics(), 6);
  assert.equal(await page.isEnabled('#fbSend'), true);
  await page.evaluate(() => { window.__C.sendFail = null; });
  await page.press('#fbText', 'Control+Enter');
  await page.clock.runFor(10);
  assert.equal(await page.textContent('#toast'), 'Sent, thank you!');
  assert.equal(await page.inputValue('#fbText'), '');
  assert.equal(await pics(), 0);
  const sent = await page.evaluate(() => window.__sent.map((s) => [s.text, s.images.length, s.images.every((i) => i.startsWith('data:image/png;base64,'))]));
  assert.deepEqual(sent.at(-1), ['the relay test hangs', 6, true]);
  assert.deepEqual(errors, []);
  await context.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('feedback: polls every 20 s while open and seen; an unchanged thread is not redrawn', async () => {
  const { page, context, errors } = await open();
  const loads = () => page.evaluate(() => __backend.calls.filter((c) => c[1] === 'fb_thread').length);
  assert.equal(await loads(), 0);
  await page.click('.ch-tab[data-room=dev]');
  await page.clock.runFor(10);
  assert.equal(await loads(), 1);
  await page.evaluate(() => { document.querySelector('#fbMsgs .fb-m').dataset.mark = 'kept'; });
  await page.clock.runFor(20000);
  assert.equal(await loads(), 2);
  assert.equal(await page.getAttribute('#fbMsgs .fb-m', 'data-mark'), 'kept');
  // Hidden: no polling; seen again: a load at once.
  const hide = (hidden) => page.evaluate((h) => { Object.defineProperty(document, 'hidden', { value: h, configurable: true }); document.dispatchEvent(new Event('visibilitychange')); }, hidden);
  await hide(true);
  await page.clock.runFor(60000);
  assert.equal(await loads(), 2);
  await hide(false);
  await page.clock.runFor(10);
  assert.equal(await loads(), 3);
  await page.click('.ch-tab[data-room=all]');
  await page.clock.runFor(60000);
  assert.equal(await loads(), 3);
  assert.deepEqual(errors, []);
  await context.close();
});

for (const lang of ['en', 'ru']) {
  test(`pictures of the chat, the Online block, the player menu and the feedback pane (${lang})`, async () => {
    const queue = [
      { cid: 'q1', room: 'all', text: 'rematch?', ts: NOW - 20, state: 'failed' },
    ];
    const thread = { ...THREAD, messages: THREAD.messages.map((m) => ({ ...m, images: [] })) };
    const { page, context, errors } = await open({ lang, thread, before: `localStorage.setItem('chOut', ${JSON.stringify(JSON.stringify(queue))});` });
    await page.clock.runFor(600);
    await page.evaluate(() => document.fonts.ready);
    const fits = () => page.evaluate(() => document.documentElement.scrollWidth <= innerWidth && document.documentElement.scrollHeight <= innerHeight);
    // No text key is left untranslated on screen.
    const keys = await page.evaluate(() => Array.from(document.querySelectorAll('#home *')).filter((e) => e.children.length === 0 && /^[a-z]+[A-Z_][A-Za-z_]*$/.test(e.textContent.trim())).map((e) => e.textContent));
    assert.deepEqual(keys, []);
    assert.ok(await fits());
    await page.screenshot({ path: path.join(outDir, `chat-${lang}-1120x700.png`) });
    await page.click('.on-g.launcher .on-u >> nth=0');
    await page.screenshot({ path: path.join(outDir, `online-${lang}-1120x700.png`) });
    await page.keyboard.press('Escape');
    await page.click('.ch-tab[data-room=dev]');
    await page.clock.runFor(10);
    const shot = await page.screenshot({ clip: { x: 280, y: 140, width: 240, height: 140 } });
    await page.setInputFiles('#fbFile', [{ name: 'shot.png', mimeType: 'image/png', buffer: shot }]);
    await page.waitForFunction(() => document.querySelectorAll('#fbPics img').length === 1);
    await page.fill('#fbText', lang === 'ru' ? 'Тест связи зависает' : 'The connection test hangs');
    assert.ok(await fits());
    await page.screenshot({ path: path.join(outDir, `feedback-${lang}-1120x700.png`) });
    // Signed out, waiting for the browser.
    await page.evaluate(() => { CH.me = { signed_in: false, configured: true, local_name: 'Local Player' }; CH.waiting = true; chMe(); });
    await page.click('.ch-tab[data-room=all]');
    assert.ok(await fits());
    await page.screenshot({ path: path.join(outDir, `signin-${lang}-1120x700.png`) });
    assert.deepEqual(errors, []);
    await context.close();
  });
}
