// The setup page as staff who use a screen reader, the keyboard alone or need strong contrast meet
// it: axe-core's WCAG 2.1 A and AA rules and its best practices, light and dark, at desktop and
// phone width, on a page that shows all it can (files of every verdict, TVs, a quiet one, names
// asked for in vain, the disk warning); then a walk with the Tab key through every Copy button.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, mkdirSync, copyFileSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { get } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, smallDriveFolder, startServer } from './harness.mjs';

const [runner, exe, demoDir, shotsDir] = [process.env.QMS_RUNNER || '', process.env.QMS_EXE, process.env.QMS_DEMO, process.env.QMS_SHOTS];
const build = runner ? 'windows' : 'linux';
// On the 64 MiB drive the browser test mounts where it can, the page shows its "Disk nearly full" card.
const smallDrive = process.env.QMS_SMALL_DRIVE || '';
const scratch = mkdtempSync(join(tmpdir(), 'qms-a11y-'));
// The server's activity clock runs this file's seconds ahead (a test hook), so a TV can go quiet.
const clockFile = join(scratch, 'clock');
const clockPath = runner ? `Z:${clockFile.replaceAll('/', '\\')}` : clockFile;
const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
// An export named as some systems name them: 95 characters without a blank.
const longName = `${'waiting-room-flu-season-campaign-2026-final-version-approved-by-the-clinic-board'.padEnd(91, 'x')}.mp4`;
let folder, server, browser, base;

before(async () => {
  const plain = join(scratch, 'videos');
  const { local, served } = smallDrive ? smallDriveFolder(runner, 'a11y') : { local: plain, served: plain };
  folder = local;
  mkdirSync(folder, { recursive: true });
  copyFileSync(join(demoDir, 'clinic-advert.mp4'), join(folder, 'clinic-advert.mp4'));
  copyFileSync(join(demoDir, 'welcome.webm'), join(folder, "a&b's clip.webm"));
  copyFileSync(join(demoDir, 'poster.png'), join(folder, 'poster.png'));
  copyFileSync(join(demoDir, 'clinic-advert.mp4'), join(folder, longName));
  // Its index at the end: it starts slowly. Half of it, as a copy still under way: it won't play.
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-i', join(demoDir, 'clinic-advert.mp4'), '-c', 'copy',
    join(folder, 'index-at-end.mp4')]);
  const slow = readFileSync(join(folder, 'index-at-end.mp4'));
  writeFileSync(join(folder, 'still-copying.mp4'), slow.subarray(0, slow.length / 2));
  writeFileSync(join(folder, 'notes.txt'), 'not media\n');
  writeFileSync(clockFile, '0');
  ({ server, base } = await startServer(runner, exe, served, { ...process.env, QMS_TEST_CLOCK_FILE: clockPath }));
  browser = await launchChromium();
  // TVs: one gone quiet two hours ago, one that plays, one that asks for a renamed file and a name
  // with a direction mark in it.
  assert.equal(await tvAsks('127.0.0.4', 'poster.png'), 200);
  writeFileSync(clockFile, '7200');
  assert.equal(await tvAsks('127.0.0.2', 'clinic-advert.mp4'), 200);
  assert.equal(await tvAsks('127.0.0.3', 'clinic_advert.mp4'), 404);
  assert.equal(await tvAsks('127.0.0.3', 'invoice\u202Egnp.mp4'), 404);
});

after(async () => {
  await browser?.close();
  server?.kill();
  if (folder) rmSync(folder, { recursive: true, force: true });
  rmSync(scratch, { recursive: true, force: true });
});

// A TV: a request from its own loopback address, read to the end; the status.
function tvAsks(from, name) {
  return new Promise((resolve, reject) => {
    const req = get({ host: '127.0.0.1', port: new URL(base).port, localAddress: from, path: `/${encodeURIComponent(name)}` }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
  });
}

// Rules of axe left out, each with why. None: every rule of the chosen tags applies to this page.
const rulesLeftOut = {};

// The page's parts that must be there for the check to mean anything.
async function showsEverything(page) {
  const verdicts = await page.locator('#files td.plays').evaluateAll((tds) => [...new Set(tds.map((td) => td.classList[1]))].sort());
  assert.deepEqual(verdicts, ['check', 'no', 'none', 'yes']);
  assert.equal(await page.locator('#tvs tr.quiet').count(), 1, 'a quiet TV');
  assert.equal(await page.locator('#missing .ctl').count(), 1, 'a name with a direction mark');
  assert.equal(await page.locator('#missing a').count(), 1, 'a suggestion');
  if (smallDrive) assert.equal(await page.locator('#disk-space').count(), 1, 'the disk warning');
}

// The contrast of two CSS colours (opaque rgb() as getComputedStyle gives them), as WCAG computes it.
function contrast(a, b) {
  const luminance = (rgb) => {
    const [r, g, bl] = rgb.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Text that CSS draws (the Copy label, the labels of a file's block on a phone) is no text node, so
// axe does not weigh it: its colour against the first opaque background behind it, here.
async function drawnTexts(page) {
  return page.evaluate(() => {
    const behind = (el) => {
      for (let at = el; at; at = at.parentElement) {
        const bg = getComputedStyle(at).backgroundColor;
        if (!/^rgba\(.*, 0\)$/.test(bg) && bg !== 'transparent') return bg;
      }
      return getComputedStyle(document.documentElement).backgroundColor;
    };
    const drawn = [];
    const copy = document.querySelector('#files button.copy');
    drawn.push({ what: 'Copy', color: getComputedStyle(copy, '::after').color, bg: behind(copy) });
    copy.setAttribute('data-said', 'Copied');
    drawn.push({ what: 'Copied', color: getComputedStyle(copy, '::after').color, bg: behind(copy) });
    copy.removeAttribute('data-said');
    for (const td of document.querySelectorAll('#files tbody tr:first-child td')) {
      const label = getComputedStyle(td, '::before');
      if (label.content !== 'none' && label.display !== 'none') drawn.push({ what: label.content, color: label.color, bg: behind(td) });
    }
    return drawn;
  });
}

test('axe finds nothing against WCAG 2.1 A and AA or its best practices, light and dark, at desktop and phone width', async () => {
  const found = [];
  for (const colorScheme of ['light', 'dark']) {
    for (const viewport of [{ width: 1280, height: 900 }, { width: 390, height: 844 }]) {
      const page = await browser.newPage({ viewport, colorScheme, reducedMotion: 'reduce' });
      await page.goto(`${base}/`);
      await showsEverything(page);
      // The fixes too, as someone who opens them reads them.
      await page.locator('details').evaluateAll((ds) => ds.forEach((d) => { d.open = true; }));
      await page.addScriptTag({ path: axeScript });
      const result = await page.evaluate((leftOut) => window.axe.run(document, {
        runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
        rules: Object.fromEntries(Object.keys(leftOut).map((id) => [id, { enabled: false }])),
        resultTypes: ['violations'],
      }), rulesLeftOut);
      const where = `${build} build, ${colorScheme}, ${viewport.width} px`;
      mkdirSync(shotsDir, { recursive: true });
      await page.screenshot({ path: join(shotsDir, `accessibility-${build}-${colorScheme}-${viewport.width}.png`), fullPage: true });
      for (const v of result.violations) {
        found.push(`${where}: ${v.id} (${v.impact}) ${v.help}: ${v.nodes.length} elements, first ${v.nodes[0].target.join(' ')}: ${v.nodes[0].failureSummary}`);
      }
      for (const d of await drawnTexts(page)) {
        const ratio = contrast(d.color, d.bg);
        if (ratio < 4.5) found.push(`${where}: drawn text ${d.what} is ${d.color} on ${d.bg}, ${ratio.toFixed(2)}:1`);
      }
      // Nothing moves for someone who asked for less motion.
      const moving = await page.evaluate(() => document.getAnimations().length +
        [...document.querySelectorAll('*')].filter((el) => getComputedStyle(el).transitionDuration.split(',').some((d) => parseFloat(d) > 0)).length);
      if (moving) found.push(`${where}: ${moving} animations or transitions with reduced motion asked for`);
      await page.close();
    }
  }
  assert.deepEqual(found, []);
});

test('the keyboard reaches every Copy button in order with a visible ring, Enter copies and the answer is said', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: base });
  const page = await context.newPage();
  try {
    await page.goto(`${base}/`);
    // Named for what each does and for which file, as a screen reader reads them out; the
    // cells still hold the values alone.
    for (const name of ["Copy the HMIS value of a&b's clip.webm", "Copy the direct URL of a&b's clip.webm", 'Copy the serving URL']) {
      assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, name);
    }
    assert.equal(await page.locator('#files tr', { hasText: 'clip.webm' }).locator('td.value').textContent(), "file:a&b's clip.webm");
    const answer = page.getByRole('status');
    assert.equal(await answer.textContent(), '', 'the status line is there, and quiet, before any copy');
    for (const name of ['TVs, newest first', 'Names asked for but not in the folder', 'Files in the videos folder']) {
      assert.equal(await page.getByRole('table', { name }).count(), 1, name);
    }

    const copyButtons = await page.locator('button.copy').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label')));
    assert.equal(copyButtons.length, 1 + 2 * (await page.locator('#files tbody tr').count()));
    const target = "Copy the HMIS value of a&b's clip.webm";
    const reached = [];
    let clipboard;
    for (let stops = 0; stops < 200; stops++) {
      await page.keyboard.press('Tab');
      const focused = await page.evaluate(() => {
        const el = document.activeElement;
        if (!el || el === document.body) return null;
        const style = getComputedStyle(el);
        return { tag: el.tagName.toLowerCase(), role: el.getAttribute('role'), name: el.getAttribute('aria-label') ?? el.textContent.slice(0, 40),
                 copy: el.matches('button.copy'), ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2 };
      });
      if (!focused || (reached.length && reached[0].name === focused.name && reached[0].tag === focused.tag)) break;
      reached.push(focused);
      if (focused.copy && focused.name === target) {
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => document.getElementById('copy-answer').textContent !== '', null, { timeout: 10000 });
        // Read while the page has the focus: the clipboard is not read for a page without it.
        clipboard = await page.evaluate(() => navigator.clipboard.readText());
      }
    }
    assert.deepEqual(reached.filter((f) => f.copy).map((f) => f.name), copyButtons, 'every Copy button, in the order of the page');
    assert.deepEqual(reached.filter((f) => !f.ring).map((f) => `${f.tag} ${f.name}`), [], 'a focus ring on every stop');
    assert.deepEqual(reached.filter((f) => f.role === 'region').map((f) => f.tag), ['div', 'div', 'div'], 'each table\'s scroll box');

    assert.equal(await answer.textContent(), "Copied the HMIS value of a&b's clip.webm");
    assert.equal(clipboard, "file:a&b's clip.webm");
    const button = page.getByRole('button', { name: target, exact: true });
    assert.equal(await button.getAttribute('data-said'), 'Copied');
    assert.equal(await page.locator('#files tr', { hasText: 'clip.webm' }).locator('td.value').textContent(), "file:a&b's clip.webm",
      'the cell still holds the value alone');
  } finally {
    await context.close();
  }
});

test('a scroll box on a phone can be scrolled with the arrow keys', async () => {
  const page = await browser.newPage({ viewport: { width: 390, height: 844 } });
  try {
    await page.goto(`${base}/`);
    const box = page.getByRole('region', { name: 'TVs, newest first' });
    assert.ok(await box.evaluate((el) => el.scrollWidth > el.clientWidth), 'the TVs table is wider than a phone');
    await box.focus();
    for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowRight');
    assert.ok(await box.evaluate((el) => el.scrollLeft) > 0, 'scrolled sideways');
  } finally {
    await page.close();
  }
});
