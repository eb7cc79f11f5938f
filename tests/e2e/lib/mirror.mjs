// A loopback download mirror for the browser tests: a tree published with the test publisher
// (tevra-publish from the build), a launcher.json signed with the same test key, and a small HTTP
// server for the folder with single-range answers, as the launcher fetches them.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

export function findPublisher() {
  const build = process.env.TEVRA_BUILD_DIR;
  if (!build) return null;
  for (const rel of ['tools/tevra-publish', 'tevra-publish', 'bin/tevra-publish']) {
    const p = path.join(build, rel);
    if (fs.existsSync(p)) return p;
  }
  return null;
}

// A fresh Ed25519 test key: the seed for the publisher and a signer for launcher.json.
export function testKey() {
  const seed = crypto.randomBytes(32);
  const der = Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), seed]);
  const key = crypto.createPrivateKey({ key: der, format: 'der', type: 'pkcs8' });
  const pub = crypto.createPublicKey(key).export({ format: 'der', type: 'spki' }).subarray(-32);
  return { seedHex: seed.toString('hex'), publicKey: pub.toString('base64'), sign: (text) => crypto.sign(null, Buffer.from(text), key).toString('base64') };
}

// Publishes `files` ({relative path: bytes}) as `version` into `root`; answers the public key text.
export function publishVersion(publisher, key, root, version, files, scratch) {
  const src = path.join(scratch, 'src-' + version);
  for (const [rel, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(src, rel)), { recursive: true });
    fs.writeFileSync(path.join(src, rel), bytes);
  }
  fs.mkdirSync(root, { recursive: true });
  return execFileSync(publisher, [key.seedHex, src, version, root], { encoding: 'utf8' }).trim();
}

export function publishConfig(key, root, config) {
  const text = JSON.stringify(config);
  fs.mkdirSync(root, { recursive: true });
  fs.writeFileSync(path.join(root, 'launcher.json'), text);
  fs.writeFileSync(path.join(root, 'launcher.json.sig'), key.sign(text));
}

export function serveMirror(root) {
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '');
    const file = path.join(root, rel);
    if (rel.split('/').includes('..') || !fs.existsSync(file) || !fs.statSync(file).isFile()) { res.writeHead(404); res.end(); return; }
    const body = fs.readFileSync(file);
    const m = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range || '');
    if (m) {
      const start = Number(m[1]);
      const end = m[2] === '' ? body.length - 1 : Math.min(Number(m[2]), body.length - 1);
      if (start > end) { res.writeHead(416, { 'Content-Range': `bytes */${body.length}` }); res.end(); return; }
      res.writeHead(206, { 'Content-Range': `bytes ${start}-${end}/${body.length}`, 'Content-Length': end - start + 1 });
      res.end(body.subarray(start, end + 1));
      return;
    }
    res.writeHead(200, { 'Content-Length': body.length });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); }),
  })));
}
