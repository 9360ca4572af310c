// The setup page and media playback in a real browser (Debian's Chromium, headless), against the
// real executable serving a temporary folder on loopback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, copyFileSync, rmSync, mkdirSync, writeFileSync, readFileSync, existsSync, renameSync } from 'node:fs';
import { get } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { launchChromium, smallDriveFolder, startServer } from './harness.mjs';

const [runner, exe, demoDir, shotsDir] = [process.env.QMS_RUNNER || '', process.env.QMS_EXE, process.env.QMS_DEMO, process.env.QMS_SHOTS];
// Set when the test runs in a network namespace of its own with this address on a made-up link.
const lanAddress = process.env.QMS_TEST_LAN || '';
const folder = mkdtempSync(join(tmpdir(), 'qms-browser-'));
// The server's activity clock runs this file's seconds ahead (a test hook), so a TV can go quiet.
const clockFile = join(folder, '..', `${folder.split('/').pop()}-clock`);
const clockPath = runner ? `Z:${clockFile.replaceAll('/', '\\')}` : clockFile;
let server, browser, base, serverLog = '';

before(async () => {
  copyFileSync(join(demoDir, 'welcome.webm'), join(folder, "a&b's clip.webm"));
  copyFileSync(join(demoDir, 'poster.png'), join(folder, 'poster.png'));
  writeFileSync(clockFile, '0');
  ({ server, base } = await startServer(runner, exe, folder, { ...process.env, QMS_TEST_CLOCK_FILE: clockPath }));
  server.stderr.on('data', (d) => { serverLog += d; });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.kill();
  rmSync(folder, { recursive: true, force: true });
  rmSync(clockFile, { force: true });
});

// A TV: a request from its own loopback address, read to the end; the status.
function tvAsks(from, name, port = new URL(base).port) {
  return new Promise((resolve, reject) => {
    const req = get({ host: '127.0.0.1', port, localAddress: from, path: `/${encodeURIComponent(name)}` }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
  });
}

test('the setup page shows every file name as written', async () => {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  await page.goto(`${base}/`);
  assert.equal(await page.title(), 'Quorvela Media Server');
  const cells = await page.locator('#files tbody tr td:first-child a').allTextContents();
  assert.deepEqual(cells, ["a&b's clip.webm", 'poster.png']);
  const values = await page.locator('#files tbody tr td:nth-child(3)').allTextContents();
  assert.equal(values[0], "file:a&b's clip.webm");
  assert.match(await page.locator('#files h2').textContent(), /^Files \(2\)$/);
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

test('the page shows each TV, the name a TV asks for in vain, and a QR code of the Serving URL', async () => {
  assert.equal(await tvAsks('127.0.0.4', 'poster.png'), 200);
  writeFileSync(clockFile, '7200');  // two hours pass
  assert.equal(await tvAsks('127.0.0.2', "a&b's clip.webm"), 200);
  assert.equal(await tvAsks('127.0.0.3', "a&b's-clip.webm"), 404);  // renamed since HMIS was set up

  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  await page.goto(`${base}/`);
  const rows = await page.locator('#tvs tbody tr').evaluateAll((trs) => trs.map((tr) => ({
    address: tr.cells[0].textContent, seen: tr.cells[1].textContent, last: tr.cells[2].textContent, failed: tr.cells[5].textContent,
  })));
  const tv = (address) => rows.find((r) => r.address === address);
  assert.ok(tv('127.0.0.2') && tv('127.0.0.3') && tv('127.0.0.4'), JSON.stringify(rows));
  assert.equal(rows[0].address, '127.0.0.3', 'newest first');
  assert.deepEqual(tv('127.0.0.2'), { address: '127.0.0.2', seen: 'just now', last: "a&b's clip.webm", failed: 'none' });
  assert.equal(tv('127.0.0.3').failed, '1 not found');
  assert.equal(tv('127.0.0.4').seen, '2 hours ago quiet');

  const missing = await page.locator('#missing tbody tr td:first-child').evaluateAll((tds) => tds.map((td) => td.innerText));
  assert.deepEqual(missing, ["a&b's-clip.webm\ndid you mean a&b's clip.webm?"]);
  assert.equal((await fetch(await page.locator('#missing tbody a').evaluate((a) => a.href))).status, 200);
  assert.ok(await page.locator('#missing').evaluate((el) => el.compareDocumentPosition(document.getElementById('files')) & Node.DOCUMENT_POSITION_FOLLOWING),
    'the missing names come before the files');
  // Every file's name is a link that plays it; the files table says when each was last asked for.
  for (const href of await page.locator('#files tbody a').evaluateAll((as) => as.map((a) => a.href))) {
    assert.equal((await fetch(href)).status, 200, href);
  }
  assert.deepEqual(await page.locator('#files tbody tr td:nth-child(5)').allTextContents(), ['just now', '2 hours ago']);

  mkdirSync(shotsDir, { recursive: true });
  await page.screenshot({ path: join(shotsDir, 'setup-page-activity.png'), fullPage: true });
  const serving = await page.locator('#serving-url').textContent();
  if (lanAddress) assert.equal(serving, `http://${lanAddress}:${new URL(base).port}`);
  if (serving.includes('<this-machine-ip>')) {
    assert.equal(await page.locator('#qr').count(), 0);
    assert.match(await page.locator('.serving').textContent(), /No QR code yet: this PC has no network address/);
  } else {
    const shot = join(shotsDir, 'serving-url-qr.png');
    await page.locator('#qr').screenshot({ path: shot });
    const decoded = execFileSync('zbarimg', ['--quiet', '--raw', shot], { encoding: 'utf8' });
    assert.equal(decoded, `${serving}\n`);
  }
  await page.close();

  const phone = await browser.newPage({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2 });
  await phone.goto(`${base}/`);
  await phone.screenshot({ path: join(shotsDir, 'setup-page-activity-phone.png'), fullPage: true });
  const overflow = await phone.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `page is ${overflow}px wider than the phone`);
  await phone.close();
});

// A drive with little room (a 64 MiB tmpfs the script mounted, where it can): the page warns at the
// top and marks the drive, and /status.json and /metrics say the same.
const smallDrive = process.env.QMS_SMALL_DRIVE || '';
test('a nearly full drive is shown with a warning', { skip: !smallDrive && 'no small drive to serve from (needs root)' }, async () => {
  const { local: videos, served } = smallDriveFolder(runner, 'videos');
  copyFileSync(join(demoDir, 'poster.png'), join(videos, 'poster.png'));
  copyFileSync(join(demoDir, 'welcome.webm'), join(videos, 'welcome.webm'));
  writeFileSync(join(videos, 'archive.zip'), Buffer.alloc(58 * 2 ** 20));  // most of the drive
  const small = await startServer(runner, exe, served);
  try {
    const status = await (await fetch(`${small.base}/status.json`)).json();
    assert.equal(status.folderProblem, undefined, 'the folder on that drive is served');
    assert.deepEqual(status.files.map((f) => f.name), ['archive.zip', 'poster.png', 'welcome.webm']);
    assert.equal(status.disks.length, 1, JSON.stringify(status.disks));
    assert.equal(status.disks[0].drive, 'videos');
    assert.ok(status.disks[0].sizeBytes <= 64 * 2 ** 20 && status.disks[0].sizeBytes > 0, JSON.stringify(status.disks));
    assert.equal(status.disks[0].low, true);
    assert.ok(status.disks[0].freeBytes < 8 * 2 ** 20, JSON.stringify(status.disks));
    assert.match(status.disks[0].warning, /^only \d+\.\d MB free on the drive of the videos folder \(\d+% of 64\.0 MB\); /);
    const metrics = await (await fetch(`${small.base}/metrics`)).text();
    assert.match(metrics, /^quorvela_disk_low\{drive="videos"\} 1$/m);

    const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
    await page.goto(`${small.base}/`);
    const warning = page.locator('#disk-space');
    assert.equal(await warning.locator('h2').textContent(), 'Disk nearly full');
    assert.match(await warning.locator('p').textContent(), /^\u26a0 Only \d+\.\d MB free on the drive of the videos folder/);
    assert.ok(await warning.isVisible());
    assert.match(await page.locator('.grid').textContent(), /Videos folder: \d+\.\d MB free of 64\.0 MB nearly full/);
    mkdirSync(shotsDir, { recursive: true });
    await page.screenshot({ path: join(shotsDir, 'setup-page-disk-warning.png') });
    await page.close();
  } finally {
    small.server.kill();
  }
});

// The page as a clinic sees it once installed: the server runs as the startup entry runs it (-run on
// port 9111, bound to every address, its log and its state in the account's own folder, serving the
// public videos folder) with a fixed address recorded and a TV that has been sent a file; on
// Windows a stand-in netsh lists the firewall rule the network setup makes. Only in the test's own
// network namespace: port 9111 is free there whatever this machine runs, and the recorded address
// is the made-up link's, so no address check reaches a real network. The guides show this picture.
test('the setup page of an installed server', { skip: !lanAddress && 'needs a network namespace of its own (root)' }, async () => {
  const wine = (...args) => execFileSync(runner, args, { encoding: 'utf8' }).replace(/\r/g, '').trim();
  const unix = (path) => (runner ? wine('winepath', '-u', path) : path);
  const scratch = runner ? '' : mkdtempSync(join(tmpdir(), 'qms-installed-'));
  const videos = runner ? 'C:\\users\\Public\\Quorvela Videos' : join(scratch, 'Quorvela Videos');
  const state = runner ? `${wine('cmd', '/c', 'echo %LOCALAPPDATA%')}\\Quorvela Media Server` : join(scratch, 'Quorvela Media Server');
  mkdirSync(unix(videos), { recursive: true });
  mkdirSync(unix(state), { recursive: true });
  copyFileSync(join(demoDir, 'clinic-advert.mp4'), join(unix(videos), 'clinic-advert.mp4'));
  copyFileSync(join(demoDir, 'poster.png'), join(unix(videos), 'poster.png'));
  writeFileSync(join(unix(state), 'pinned-address.txt'), `${lanAddress}\n`);
  let env = process.env;
  let netsh = '';
  if (runner) {
    // This prefix is the browser tests' own; Wine's netsh goes back in place at the end.
    netsh = join(unix('C:\\windows\\system32'), 'netsh.exe');
    renameSync(netsh, `${netsh}.wine`);
    copyFileSync(join(dirname(exe), 'qms_standin.exe'), netsh);
    env = { ...process.env, WINEDLLOVERRIDES: 'netsh.exe=n',
            QMS_STANDIN_OUTPUT: 'Rule Name: Quorvela Media Server\nEnabled: Yes\nDirection: In\nLocalPort: 9111\nAction: Allow\nOk.\n' };
  }
  const installed = await startServer(runner, exe, videos, env,
    { mode: '-run', port: 9111, bind: '0.0.0.0', flags: ['-logdir', state, '-statedir', state] });
  try {
    assert.equal((await (await fetch(`${installed.base}/health`)).json()).pinned, lanAddress);
    assert.equal(await tvAsks('127.0.0.2', 'clinic-advert.mp4', 9111), 200);
    const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
    await page.goto(`${installed.base}/`);
    assert.equal(await page.locator('#serving-url').textContent(), `http://${lanAddress}:9111`);
    // Each line of the page's first card: its label and what stands beside it.
    const lines = await page.locator('.grid').evaluate((grid) => Object.fromEntries([...grid.querySelectorAll(':scope > .label')]
      .map((label) => [label.textContent, label.nextElementSibling.textContent.replace(/\s+/g, ' ').trim()])));
    const said = JSON.stringify(lines);
    assert.equal(lines.Address, `fixed at ${lanAddress} stable`, said);
    assert.equal(lines.Firewall, runner ? 'open for the TVs' : 'checked on Windows hosts', said);
    assert.equal(lines.Log, state, said);
    assert.match(lines['Free disk space'], /^Videos folder: \d+\.\d [KMG]B free of \d+\.\d [KMG]B ?Log: \d+\.\d [KMG]B free of \d+\.\d [KMG]B$/, said);
    assert.deepEqual(await page.locator('#tvs tbody tr td:nth-child(3)').allTextContents(), ['clinic-advert.mp4']);
    assert.match(readFileSync(join(unix(state), 'media-server.log'), 'utf8'), /serving .* on http:\/\/0\.0\.0\.0:9111/);
    mkdirSync(shotsDir, { recursive: true });
    await page.screenshot({ path: join(shotsDir, 'setup-page-installed.png'), fullPage: true });
    await page.close();
  } finally {
    installed.server.kill();
    await new Promise((resolve) => (installed.server.exitCode !== null ? resolve() : installed.server.once('exit', resolve)));
    if (netsh && existsSync(`${netsh}.wine`)) renameSync(`${netsh}.wine`, netsh);
    rmSync(unix(videos), { recursive: true, force: true });
    rmSync(unix(state), { recursive: true, force: true });
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  }
});
