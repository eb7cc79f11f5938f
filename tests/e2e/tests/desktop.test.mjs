// The real desktop program under Xvfb: the GTK window shows the embedded page with its own fonts
// (the window's picture is compared with the page drawn by chromium with the fonts and without
// them), and closing the window hides it only where a tray can bring it back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../lib/serve.mjs';
import { launch, backendScript } from '../lib/browser.mjs';
import { findLauncher, startDesktop, distance } from '../lib/desktop.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = findLauncher();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function chromiumPicture(file, { fonts }) {
  const server = await startServer();
  const browser = await launch();
  try {
    const context = await browser.newContext({ viewport: { width: 1120, height: 700 } });
    const page = await context.newPage();
    if (!fonts) await page.route('**/*.woff2', (r) => r.abort());
    // As in the desktop program's fresh home folder: no Steam, no game, so Play is disabled.
    await page.addInitScript('window.__backendSeed = { status: { game_found: false, steam_found: false, game_dir: "" } };');
    await page.addInitScript(backendScript);
    await page.goto(server.url);
    await page.waitForFunction(() => typeof S !== 'undefined' && S !== null);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: file });
  } finally {
    await browser.close();
    await server.close();
  }
}

// Parts of the frame that do not depend on the back end's state: the brand, the tabs and the
// news heading, all in the capitals face.
const BOXES = [['logo', [10, 10, 300, 30]], ['tabs', [770, 10, 290, 32]], ['news heading', [24, 76, 200, 22]]];

test('the desktop window shows the embedded page with its fonts', { skip: !binary && 'tevra-launcher, Xvfb or a network namespace is missing', timeout: 90000 }, async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-shots-'));
  const withFonts = path.join(tmp, 'chromium-fonts.png');
  const without = path.join(tmp, 'chromium-fallback.png');
  await chromiumPicture(withFonts, { fonts: true });
  await chromiumPicture(without, { fonts: false });
  const desk = await startDesktop(binary);
  try {
    const shot = path.join(tmp, 'desktop.png');
    // The window fills the screen. Wait until its frame looks like the page with its fonts.
    const verdict = () => BOXES.map(([name, box]) => ({ name, near: distance(shot, withFonts, box), far: distance(shot, without, box) }));
    let last = [];
    for (let i = 0; i < 120; i++) {
      await sleep(250);
      try { desk.shoot(shot); } catch (e) { continue; }
      last = verdict();
      if (last.every((v) => v.near < v.far)) break;
    }
    for (const v of last) assert.ok(v.near < v.far, `${v.name}: the window is closer to the page with its fonts (${v.near}) than without (${v.far}); ${desk.stderr.slice(-1500)}`);
    const out = path.join(here, '..', process.env.UPDATE_SCREENS ? 'screens' : 'out');
    fs.mkdirSync(out, { recursive: true });
    fs.copyFileSync(shot, path.join(out, 'desktop-en-1120x700.png'));
  } finally {
    await desk.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

// Waits until `check` holds, for at most `ms`.
async function until(check, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (check()) return true;
  return check();
}

test('with no tray on the desktop, closing the window quits', { skip: !binary && 'tevra-launcher, Xvfb or a network namespace is missing', timeout: 60000 }, async () => {
  const desk = await startDesktop(binary);
  try {
    assert.ok(await until(() => desk.mapState() === 'IsViewable', 30000), `no window: ${desk.stderr.slice(-1500)}`);
    desk.close();
    const code = await Promise.race([desk.exited, sleep(15000).then(() => 'still running')]);
    assert.equal(code, 0, `the program did not quit: ${desk.stderr.slice(-1500)}`);
  } finally {
    await desk.stop();
  }
});

test('with a tray on the desktop, closing the window hides it and the program runs on', { skip: !binary && 'tevra-launcher, Xvfb or a network namespace is missing', timeout: 60000 }, async () => {
  const desk = await startDesktop(binary, { trayHost: true });
  try {
    assert.ok(await until(() => desk.mapState() === 'IsViewable', 30000), `no window: ${desk.stderr.slice(-1500)}`);
    desk.close();
    assert.ok(await until(() => desk.mapState() === 'IsUnMapped', 15000), `the window was not hidden: ${desk.mapState()}; ${desk.stderr.slice(-1500)}`);
    await sleep(1000);
    assert.ok(desk.running, `the program ended: ${desk.stderr.slice(-1500)}`);
  } finally {
    await desk.stop();
  }
});
