// Runs the real desktop program in its own X server (Xvfb) with a private home folder, and takes
// pictures of the screen with ImageMagick.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export function findLauncher() {
  const build = process.env.TEVRA_BUILD_DIR;
  if (!build || !fs.existsSync('/usr/bin/Xvfb')) return null;
  // Without a network namespace of its own the program would try its real servers: no run then.
  try { execFileSync('/usr/bin/unshare', ['--net', '--', 'true'], { stdio: 'ignore' }); } catch (e) { return null; }
  for (const rel of ['tevra-launcher', 'shell/tevra-launcher', 'shell/gtk/tevra-launcher']) {
    const p = path.join(build, rel);
    if (fs.existsSync(p)) return p;
  }
  return null;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Xvfb picks a free display number itself and writes it out (-displayfd): choosing one here
// raced with the other X servers started on this machine at the same time.
async function startX(width, height) {
  const x = spawn('/usr/bin/Xvfb', ['-displayfd', '1', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  x.stdout.on('data', (d) => { out += d; });
  for (let i = 0; i < 200 && x.exitCode === null; i++) {
    const m = /^(\d+)\n/.exec(out);
    if (m && fs.existsSync(`/tmp/.X11-unix/X${m[1]}`)) return { display: `:${m[1]}`, proc: x };
    await sleep(50);
  }
  x.kill('SIGKILL');
  throw new Error('no X server could be started');
}

// The colour of one pixel of a picture as [r, g, b].
export function pixel(file, x, y) {
  const out = execFileSync('/usr/bin/convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], { encoding: 'utf8' });
  const m = /\((\d+),(\d+),(\d+)/.exec(out.split('\n')[1] || '');
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

// How far apart two pictures are in one rectangle: the normalised root mean square error.
export function distance(a, b, [x, y, w, h]) {
  const crop = (f, out) => execFileSync('/usr/bin/convert', [f, '-crop', `${w}x${h}+${x}+${y}`, '+repage', out]);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-cmp-'));
  try {
    crop(a, path.join(tmp, 'a.png'));
    crop(b, path.join(tmp, 'b.png'));
    let text = '';
    try {
      execFileSync('/usr/bin/compare', ['-metric', 'RMSE', path.join(tmp, 'a.png'), path.join(tmp, 'b.png'), 'null:'], { stdio: ['ignore', 'ignore', 'pipe'] });
    } catch (e) { text = String(e.stderr || ''); } // compare exits 1 when the pictures differ
    const m = /\(([\d.e-]+)\)/.exec(text);
    return m ? Number(m[1]) : 0;
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

const here = path.dirname(fileURLToPath(import.meta.url));
const fakeTrayHost = path.join(here, '..', '..', 'support', 'fake_tray_host.py');
const closeWindowTool = path.join(here, 'close_window.py');

// `trayHost`: a fake panel with a tray owns the status-notifier watcher on the program's session
// bus before the program starts; without it the bus has no tray at all.
export async function startDesktop(binary, { width = 1120, height = 700, lang = 'C.UTF-8', trayHost = false } = {}) {
  const x = await startX(width, height);
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-desk-'));
  const env = {
    ...process.env, DISPLAY: x.display, HOME: home, XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'), XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_RUNTIME_DIR: path.join(home, 'run'), LANG: lang, LANGUAGE: '', LC_ALL: lang, GDK_BACKEND: 'x11',
  };
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  // The desktop program knows only its built-in servers: it runs in a network namespace of its
  // own, so that nothing it tries leaves this machine. D-Bus gives the tray a session bus.
  const inSession = trayHost
    ? ['/bin/sh', '-c', '/usr/bin/python3 "$1" & /usr/bin/gdbus wait --session --timeout 10 org.kde.StatusNotifierWatcher && exec "$0"', binary, fakeTrayHost]
    : [binary];
  const proc = spawn('/usr/bin/unshare', ['--net', '--', '/usr/bin/dbus-run-session', '--', ...inSession], { env, cwd: home, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  let exitCode = null;
  const exited = new Promise((r) => proc.once('exit', (code) => { exitCode = code; r(code); }));
  const xEnv = { ...process.env, DISPLAY: x.display };
  // The id of the program's top-level window, or null while it has none.
  const windowId = () => {
    try {
      const out = execFileSync('/usr/bin/xwininfo', ['-name', 'Tevra Launcher'], { env: xEnv, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      const m = /Window id: (0x[0-9a-f]+)/.exec(out);
      return m ? m[1] : null;
    } catch (e) { return null; }
  };
  // Whatever happens to the test run, neither the program nor its X server outlives it.
  process.once('exit', () => {
    try { process.kill(-proc.pid, 'SIGKILL'); } catch (e) { /* gone */ }
    try { x.proc.kill('SIGKILL'); } catch (e) { /* gone */ }
  });
  return {
    display: x.display, home, exited,
    get stderr() { return stderr; },
    get running() { return exitCode === null; },
    windowId,
    // "IsViewable", "IsUnMapped" or "IsUnviewable" (as xwininfo spells them) for the program's window; null without one.
    mapState() {
      const id = windowId();
      if (!id) return null;
      try {
        const out = execFileSync('/usr/bin/xwininfo', ['-id', id], { env: xEnv, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
        const m = /Map State: (\w+)/.exec(out);
        return m ? m[1] : null;
      } catch (e) { return null; }
    },
    // Closes the window as its title bar's close button would.
    close() {
      const id = windowId();
      if (!id) throw new Error('the program has no window');
      execFileSync('/usr/bin/python3', [closeWindowTool, id], { env: xEnv });
    },
    shoot(file) {
      execFileSync('/usr/bin/import', ['-display', x.display, '-window', 'root', file]);
      return file;
    },
    async stop() {
      try { process.kill(-proc.pid, 'SIGTERM'); } catch (e) { /* gone */ }
      await Promise.race([new Promise((r) => proc.once('exit', r)), sleep(3000)]);
      try { process.kill(-proc.pid, 'SIGKILL'); } catch (e) { /* gone */ }
      x.proc.kill('SIGTERM');
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}
