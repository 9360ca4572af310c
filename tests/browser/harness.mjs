// What the browser tests share: a free loopback port, the executable serving a folder (under the
// Wine runner when there is one) until it answers, and Debian's Chromium as the tests start it.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, rmSync, symlinkSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

// A folder `name` on the small drive the browser test mounted (QMS_SMALL_DRIVE): its path here, and
// the path to give the server. Under Wine the drive gets a letter of its own, Q:, as a second disk
// has on a PC: Wine shows the folder the drive is mounted on as a reparse point (so does Windows a
// volume mounted in a folder), and the server serves nothing reached through one.
export function smallDriveFolder(runner, name) {
  const drive = process.env.QMS_SMALL_DRIVE;
  const local = join(drive, name);
  mkdirSync(local, { recursive: true });
  if (!runner) return { local, served: local };
  execFileSync(runner, ['cmd', '/c', 'echo'], { stdio: 'ignore' });  // the prefix, made on first use
  const letter = join(process.env.QMS_WINEPREFIX, 'dosdevices', 'q:');
  rmSync(letter, { force: true });
  symlinkSync(drive, letter);
  return { local, served: `Q:\\${name}` };
}

export async function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// Starts `exe -console` over `folder` on a free loopback port (or as `how` says: another mode, port,
// bind address and further flags); resolves once /health answers, with the process and its base URL.
export async function startServer(runner, exe, folder, env = process.env, how = {}) {
  const { mode = '-console', bind = '127.0.0.1', flags = [] } = how;
  const port = how.port ?? await freePort();
  const base = `http://127.0.0.1:${port}`;
  const args = [mode, '-dir', folder, '-bind', bind, '-port', String(port), ...flags];
  const server = runner ? spawn(runner, [exe, ...args], { env }) : spawn(exe, args, { env });
  // Always drained, so a full pipe never stalls the server; a test may listen to stderr as well.
  server.stdout.resume();
  server.stderr.on('data', () => {});
  for (let i = 0; i < 150; i++) {
    try { if ((await fetch(`${base}/health`)).ok) break; } catch { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 200));
  }
  return { server, base };
}

export function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  });
}

// Plays the file `name` that `base` serves, muted, for up to two seconds; what Chromium decoded of
// its picture and sound, and whether it failed.
export async function decoded(page, base, name) {
  await page.setContent(`<!doctype html><video id="v" muted preload="auto"></video>`);
  return page.evaluate(async (src) => {
    const v = document.getElementById('v');
    const failed = new Promise((resolve) => v.addEventListener('error', () => resolve(true), { once: true }));
    v.src = src;
    const played = v.play().then(() => false, () => true);
    const stop = Date.now() + 2000;
    while (Date.now() < stop && !v.ended && !v.error && v.webkitVideoDecodedByteCount + v.webkitAudioDecodedByteCount === 0) {
      await new Promise((r) => setTimeout(r, 50));
    }
    await new Promise((r) => setTimeout(r, 300));
    const error = v.error !== null || (await Promise.race([failed, played, new Promise((r) => setTimeout(() => r(false), 10))]));
    return { video: v.webkitVideoDecodedByteCount, audio: v.webkitAudioDecodedByteCount, error };
  }, `${base}/${encodeURIComponent(name)}`);
}

// Shows the picture `name` that `base` serves; how wide Chromium drew it, 0 when it could not.
export async function shownWidth(page, base, name) {
  await page.setContent('<!doctype html><img id="i">');
  return page.evaluate(async (src) => {
    const img = document.getElementById('i');
    img.src = src;
    try { await img.decode(); } catch { return 0; }
    return img.naturalWidth;
  }, `${base}/${encodeURIComponent(name)}`);
}
