// Starts the system chromium through playwright-core and opens the page with a scripted back end.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const backendScript = fs.readFileSync(path.join(here, 'scripted-backend.js'), 'utf8');

export function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
  });
}

// Opens the page in a fresh context. `seed` sets the back end's status and answers (plain data
// and function source); `languages` is the browser's list of preferred languages; `before` is
// more page-side set-up that runs first (for example taking local storage away).
export async function openPage(browser, url, { seed = {}, languages = ['en-US'], size = { width: 1120, height: 700 }, before = '', clock = false, ready = true } = {}) {
  const context = await browser.newContext({ viewport: size, locale: languages[0] });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // Anything the content security policy refused shows here too.
  page.on('console', (m) => { if (m.type() === 'error' && /Refused|Content Security Policy/.test(m.text())) errors.push(m.text()); });
  page.on('dialog', (d) => { errors.push('dialog: ' + d.message()); d.dismiss().catch(() => {}); });
  if (clock) await page.clock.install({ time: new Date('2026-12-14T10:00:00Z') });
  await page.addInitScript(`(() => {
    const langs = ${JSON.stringify(languages)};
    Object.defineProperty(Navigator.prototype, 'languages', { get: () => langs.slice(), configurable: true });
    Object.defineProperty(Navigator.prototype, 'language', { get: () => langs[0], configurable: true });
    ${before}
    window.__backendSeed = ${seedSource(seed)};
  })();`);
  await page.addInitScript(backendScript);
  await page.goto(url);
  if (ready) await page.waitForFunction(() => typeof S !== 'undefined' && S !== null);
  // A test that drives the clock gets it stopped: only runFor moves time, not a busy machine.
  if (clock) await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  return { page, context, errors };
}

// Turns {status, answers: {name: function or value}} into page-side source.
function seedSource(seed) {
  const answers = Object.entries(seed.answers || {}).map(([k, v]) =>
    JSON.stringify(k) + ': ' + (typeof v === 'function' ? v.toString() : '() => (' + JSON.stringify(v) + ')'));
  return '{ status: ' + JSON.stringify(seed.status || {}) + ', answers: {' + answers.join(', ') + '} }';
}
