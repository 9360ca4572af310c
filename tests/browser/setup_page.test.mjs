// The setup page and media playback in a real browser (Debian's Chromium, headless), against the
// real executable serving a temporary folder on loopback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, copyFileSync, rmSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [runner, exe, demoDir, shotsDir] = [process.env.QMS_RUNNER || '', process.env.QMS_EXE, process.env.QMS_DEMO, process.env.QMS_SHOTS];
const folder = mkdtempSync(join(tmpdir(), 'qms-browser-'));
let server, browser, base, serverLog = '';

async function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

before(async () => {
  copyFileSync(join(demoDir, 'welcome.webm'), join(folder, "a&b's clip.webm"));
  copyFileSync(join(demoDir, 'poster.png'), join(folder, 'poster.png'));
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  const args = ['-console', '-dir', folder, '-bind', '127.0.0.1', '-port', String(port)];
  server = runner ? spawn(runner, [exe, ...args]) : spawn(exe, args);
  server.stderr.on('data', (d) => { serverLog += d; });
  for (let i = 0; i < 150; i++) {
    try { if ((await fetch(`${base}/health`)).ok) break; } catch { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 200));
  }
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  });
});

after(async () => {
  await browser?.close();
  server?.kill();
  rmSync(folder, { recursive: true, force: true });
});

test('the setup page shows every file name as written', async () => {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  await page.goto(`${base}/`);
  assert.equal(await page.title(), 'Quorvela Media Server');
  const cells = await page.locator('tbody tr td:first-child').allTextContents();
  assert.deepEqual(cells, ["a&b's clip.webm", 'poster.png']);
  const values = await page.locator('tbody tr td:nth-child(3)').allTextContents();
  assert.equal(values[0], "file:a&b's clip.webm");
  assert.match(await page.locator('h2').nth(1).textContent(), /^Files \(2\)$/);
  mkdirSync(shotsDir, { recursive: true });
  await page.screenshot({ path: join(shotsDir, 'setup-page.png'), fullPage: true });
  await page.close();
});

test('the setup page fits a phone screen', async () => {
  const page = await browser.newPage({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2 });
  await page.goto(`${base}/`);
  const overflow = await page.evaluate(() => document.querySelector('main').scrollWidth - window.innerWidth);
  await page.screenshot({ path: join(shotsDir, 'setup-page-phone.png'), fullPage: true });
  // The file table may scroll inside its card; the page itself must not need sideways scrolling.
  const bodyOverflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(bodyOverflow <= 0, `page is ${bodyOverflow}px wider than the phone (main: ${overflow})`);
  await page.close();
});

test('a video served here plays and seeks', async () => {
  const page = await browser.newPage();
  // The player is a page of the test's own; the video comes from the server.
  await page.setContent(`<!doctype html><video id="v" muted preload="auto" src="${base}/a&amp;b's%20clip.webm"></video>`);
  const result = await page.evaluate(async () => {
    const v = document.getElementById('v');
    const once = (name) => new Promise((resolve, reject) => {
      v.addEventListener(name, resolve, { once: true });
      v.addEventListener('error', () => reject(new Error(`media error ${v.error && v.error.code}`)), { once: true });
    });
    await v.play();
    while (v.currentTime < 0.3) await new Promise((r) => setTimeout(r, 50));
    const seeked = once('seeked');
    v.currentTime = 3;
    await seeked;
    return { duration: v.duration, time: v.currentTime, ready: v.readyState };
  });
  assert.ok(result.duration > 3.5, `duration ${result.duration}`);
  assert.ok(Math.abs(result.time - 3) < 0.5, `seeked to ${result.time}`);
  assert.ok(result.ready >= 2, `readyState ${result.ready}`);
  assert.match(serverLog, /GET \/a&b's clip\.webm -> video\/webm \(\d+ bytes\)/);
  await page.close();
});
