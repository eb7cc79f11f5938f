// Serves the page's files the way the desktop program's scheme does: the same lookup rules, the
// content security policy with the script hashes on HTML answers, the same content types.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import os from 'node:os';
import { fileURLToPath } from 'node:url';

const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../ui');

const POLICY = "default-src 'self'; img-src 'self' https: data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:";
const TYPES = {
  html: 'text/html; charset=utf-8', js: 'text/javascript; charset=utf-8', css: 'text/css; charset=utf-8',
  woff2: 'font/woff2', svg: 'image/svg+xml', png: 'image/png',
};

// The embedded files: the explicit list when the repository has one, else every file under ui/
// except the licence texts.
export function assetList() {
  const listFile = path.join(sourceDir, 'assets.txt');
  if (fs.existsSync(listFile)) {
    return listLines(fs.readFileSync(listFile, 'utf8'));
  }
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (!e.name.endsWith('.txt')) out.push(path.relative(sourceDir, p).split(path.sep).join('/'));
    }
  };
  walk(sourceDir);
  return out.sort();
}

function listLines(text) {
  return text.split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));
}

// The scripts joined from sources (ui/src/scripts.list): served name -> sources below ui/src.
function joinedScripts() {
  const file = path.join(sourceDir, 'src', 'scripts.list');
  const out = new Map();
  if (!fs.existsSync(file)) return out;
  let current = null;
  for (const line of listLines(fs.readFileSync(file, 'utf8'))) {
    if (line.endsWith(':')) { current = []; out.set(line.slice(0, -1), current); } else current.push(line);
  }
  return out;
}

// The page as the program serves it, in a folder of its own: listed files as they are, the
// scripts joined from their sources byte for byte, the way the build's asset tool joins them.
function servedPage() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-page-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  const joined = joinedScripts();
  for (const f of assetList()) {
    const to = path.join(dir, f);
    fs.mkdirSync(path.dirname(to), { recursive: true });
    const sources = joined.get(f);
    if (sources) fs.writeFileSync(to, Buffer.concat(sources.map((s) => fs.readFileSync(path.join(sourceDir, 'src', s)))));
    else fs.copyFileSync(path.join(sourceDir, f), to);
  }
  return dir;
}

// What the page's tests read and serve: the served form, never the sources.
export const uiDir = servedPage();

export function scriptHashes(files) {
  return files.filter((f) => f.endsWith('.js')).map((f) => {
    const text = fs.readFileSync(path.join(uiDir, f), 'utf8').replace(/\r\n/g, '\n');
    return "'sha256-" + crypto.createHash('sha256').update(text, 'utf8').digest('base64') + "'";
  }).sort();
}

export function startServer() {
  const files = assetList();
  const table = new Map(files.map((f) => ['/' + f, f]));
  const policy = POLICY + "; script-src 'self' " + scriptHashes(files).join(' ');
  const server = http.createServer((req, res) => {
    const origin = 'http://' + req.headers.host;
    let p = decodeURIComponent(new URL(req.url, origin).pathname).replace(/^\/+/, '');
    if (p.endsWith('/')) p = p.slice(0, -1);
    if (p === '') p = 'index.html';
    const key = '/' + p;
    const found = [key, key + '.html', key + '/index.html', '/index.html'].find((k) => table.has(k));
    const file = table.get(found);
    const headers = { 'Access-Control-Allow-Origin': origin };
    headers['Content-Type'] = TYPES[path.extname(file).slice(1)] || 'application/octet-stream';
    if (file.endsWith('.html')) headers['Content-Security-Policy'] = policy;
    res.writeHead(200, headers);
    res.end(fs.readFileSync(path.join(uiDir, file)));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) });
  }));
}
