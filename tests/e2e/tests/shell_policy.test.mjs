// The pages' content security policy as the real back end sends it: an inline script and a plain
// http picture are refused; the page's own scripts run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from '../lib/browser.mjs';
import { findHeadless, startHeadless } from '../lib/headless.mjs';

const binary = findHeadless();
let back;
let browser;
before(async () => { if (!binary) return; back = await startHeadless(binary); browser = await launch(); });
after(async () => { await browser?.close(); await back?.stop(); });

test('an inline script and a plain-http picture are refused by the policy', { skip: !binary && 'tevra-headless is not built' }, async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(back.url + '?token=' + back.token);
  await page.waitForFunction(() => typeof invoke === 'function');
  const result = await page.evaluate(() => new Promise((resolve) => {
    const seen = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      seen.push(e.effectiveDirective);
      if (seen.includes('script-src-elem') && seen.includes('img-src')) resolve({ ran: window.__inlineRan === true, seen });
    });
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(s);
    const img = document.createElement('img');
    img.src = 'http://127.0.0.1:9/picture.png';
    document.body.appendChild(img);
  }));
  assert.equal(result.ran, false);
  assert.ok(result.seen.includes('script-src-elem'), result.seen.join());
  assert.ok(result.seen.includes('img-src'), result.seen.join());
  await context.close();
});
