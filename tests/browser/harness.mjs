// What the browser tests share: a free loopback port, the executable serving a folder (under the
// Wine runner when there is one) until it answers, and Debian's Chromium as the tests start it.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { chromium } from 'playwright-core';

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
