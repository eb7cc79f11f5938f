// What the tests of the page against a scripted back end share: one page server and one browser
// for the whole test file, closed after its last test, and the folder their pictures go to. Node's
// test runner gives every test file a process of its own, so `server` and `browser` are that
// file's.
import { before, after } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from './serve.mjs';
import { launch } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// Pictures go to out/; with UPDATE_SCREENS=1 they replace the reference pictures in screens/.
export const outDir = path.join(here, '..', process.env.UPDATE_SCREENS ? 'screens' : 'out');

// Set by `pageSuite` before the file's first test.
export let server;
export let browser;

// Starts the server and the browser before the file's first test (and makes `outDir` for a file
// that takes `pictures`) and closes both after its last.
export function pageSuite({ pictures = false } = {}) {
  before(async () => { server = await startServer(); browser = await launch(); if (pictures) fs.mkdirSync(outDir, { recursive: true }); });
  after(async () => { await browser?.close(); await server?.close(); });
}
