// The real desktop program under Xvfb: the GTK window shows the embedded page with its own fonts.
// The window's picture is compared with the page drawn by chromium with the fonts and without them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../lib/serve.mjs';
import { launch, backendScript } from '../lib/browser.mjs';
import { findLauncher, startDesktop, pixel, distance } from '../lib/desktop.mjs';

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

test('the desktop window shows the embedded page with its fonts', { skip: !binary && 'tevra-launcher, Xvfb or a network namespace is missing', timeout: 90000 }, async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-shots-'));
  const desk = await startDesktop(binary);
  try {
    const shot = path.join(tmp, 'desktop.png');
    // The window fills the screen. Play is red until the first status arrives; without a game it
    // is then disabled, a dark grey-brown: wait for that in the footer's right corner.
    let ready = false;
    for (let i = 0; i < 120 && !ready; i++) {
      await sleep(250);
      try { desk.shoot(shot); } catch (e) { continue; }
      const [r, g, b] = pixel(shot, 1090, 662) || [0, 0, 0];
      ready = r > 30 && r < 80 && g < 60 && b < 60;
    }
    assert.ok(ready, 'the page was drawn in the window: ' + desk.stderr.slice(-2000));
    await sleep(1500); // the web fonts swap in
    desk.shoot(shot);
    const withFonts = path.join(tmp, 'chromium-fonts.png');
    const without = path.join(tmp, 'chromium-fallback.png');
    await chromiumPicture(withFonts, { fonts: true });
    await chromiumPicture(without, { fonts: false });
    for (const [name, box] of [['logo', [10, 10, 300, 30]], ['play', [960, 645, 200, 30]], ['tabs', [770, 10, 290, 32]]]) {
      const near = distance(shot, withFonts, box);
      const far = distance(shot, without, box);
      assert.ok(near < far, `${name}: the window is closer to the page with its fonts (${near}) than without (${far})`);
    }
    const out = path.join(here, '..', process.env.UPDATE_SCREENS ? 'screens' : 'out');
    fs.mkdirSync(out, { recursive: true });
    fs.copyFileSync(shot, path.join(out, 'desktop-en-1120x700.png'));
  } finally {
    await desk.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});
