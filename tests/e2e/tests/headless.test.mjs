// Round trips with the real back end: tevra-headless serves the embedded page and answers its
// commands; the page talks to it through the HTTP form of the bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from '../lib/browser.mjs';
import { findHeadless, startHeadless } from '../lib/headless.mjs';
import fs from 'node:fs';
import path from 'node:path';
import { assetList, scriptHashes, uiDir } from '../lib/serve.mjs';

const binary = findHeadless();
let back;
let browser;
before(async () => { if (!binary) return; back = await startHeadless(binary); browser = await launch(); });
after(async () => { await browser?.close(); await back?.stop(); });

async function openReal(languages = ['en-US']) {
  const context = await browser.newContext({ viewport: { width: 1120, height: 700 }, locale: languages[0] });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error' && /Refused|Content Security Policy/.test(m.text())) errors.push(m.text()); });
  await page.goto(back.url + '?token=' + back.token);
  await page.waitForFunction(() => typeof S !== 'undefined' && S !== null, null, { timeout: 20000 });
  return { page, context, errors };
}

test('the embedded page comes with the policy, the script hashes and the same bytes as ui/', { skip: !binary && 'tevra-headless is not built' }, async () => {
  const auth = { headers: { 'X-Bridge-Token': back.token } };
  const res = await fetch(back.url, auth);
  assert.equal(res.status, 200);
  const policy = res.headers.get('content-security-policy') || '';
  const hashes = scriptHashes(assetList());
  assert.equal(hashes.length, 5);
  for (const h of ["default-src 'self'", "img-src 'self' https: data:", "font-src 'self' data:", ...hashes]) assert.ok(policy.includes(h), h + ' in ' + policy);
  for (const [file, type] of [['style.css', 'text/css'], ['fonts/cinzel-700.woff2', 'font/woff2'], ['icons/races/orks.svg', 'image/svg+xml']]) {
    const r = await fetch(back.url + file, auth);
    assert.equal(r.status, 200);
    assert.ok((r.headers.get('content-type') || '').startsWith(type), file + ': ' + r.headers.get('content-type'));
    assert.equal(r.headers.get('content-security-policy'), null);
  }
  for (const file of ['index.html', 'app.js', 'fonts/spectral-400-cyrillic.woff2']) {
    const body = Buffer.from(await (await fetch(back.url + file, auth)).arrayBuffer());
    assert.ok(body.equals(fs.readFileSync(path.join(uiDir, file))), file + ' differs from ui/');
  }
  // The page's bridge over this interface in place of the desktop program's empty file.
  const bridge = await fetch(back.url + 'bridge.js', auth);
  assert.equal(bridge.status, 200);
  assert.ok((bridge.headers.get('content-type') || '').startsWith('text/javascript'));
  assert.match(await bridge.text(), /\/bridge\/invoke/);
  assert.equal((await fetch(back.url + 'app.js')).status, 403, 'no token, no page');
  // A browser opens /?token=TOKEN once; the cookie that answer sets carries the token afterwards.
  const first = await fetch(back.url + '?token=' + back.token);
  const cookie = (first.headers.get('set-cookie') || '').split(';')[0];
  assert.match(cookie, /^[^=]+=.+/, 'the token request sets a cookie');
  assert.equal((await fetch(back.url + 'app.js', { headers: { Cookie: cookie } })).status, 200, 'the bridge cookie (' + cookie.split('=')[0] + ') is accepted on the next request');
  assert.equal((await fetch(back.url + 'app.js', { headers: { Cookie: 'other=1; ' + cookie } })).status, 200, 'the bridge cookie is found among others');
});

test('the page draws itself from the real status; its calls reach the back end', { skip: !binary && 'tevra-headless is not built' }, async () => {
  const { page, context, errors } = await openReal();
  const st = await page.evaluate(() => ({ ver: document.getElementById('hdrVer').textContent, lv: S.launcher_version, lang: document.documentElement.lang, play: document.getElementById('play').textContent }));
  assert.ok(st.lv, 'the status names the launcher version');
  assert.deepEqual(st, { ver: 'v' + st.lv, lv: st.lv, lang: 'en', play: 'Play' });
  // The page's `open` goes through open_url to the system's opener.
  await page.evaluate(() => open('https://tevra.example/news/1'));
  const opened = async () => (await fetch(back.url + 'bridge/opened', { headers: { 'X-Bridge-Token': back.token } })).json();
  for (let i = 0; i < 50 && !(await opened()).includes('https://tevra.example/news/1'); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok((await opened()).includes('https://tevra.example/news/1'));
  assert.deepEqual(errors, []);

  // The language chosen in Settings is stored by the back end and the window follows it.
  const probe = await page.evaluate(() => invoke('set_setting', { key: 'lang', value: '' }).then(() => '', (e) => e));
  assert.equal(probe, '');
  await page.click('.tab-ico');
  await page.selectOption('#lang', 'de');
  await page.waitForFunction(() => document.documentElement.lang === 'de');
  assert.equal(await page.evaluate(() => invoke('get_status').then((s) => s.lang)), 'de');
  await page.selectOption('#lang', '');
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  await context.close();
});

test('an unknown command rejects with the dispatcher\'s text, shown as an error toast', { skip: !binary && 'tevra-headless is not built' }, async () => {
  const { page, context } = await openReal();
  const text = await page.evaluate(() => invoke('no_such_command', {}).then(() => 'resolved', (e) => { failToast(e); return e; }));
  assert.equal(text, 'Command no_such_command not found');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('toast').textContent, document.getElementById('toast').className]), [text, 'toast err']);
  await context.close();
});
