// "Will it play on the TV?" against Debian's Chromium: every generated file (one for each row of
// the playability table) played in a <video>, and what Chromium decoded compared with the
// server's judgement; then the setup page's column, summary line and facts, at desktop and phone
// width.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { decoded, launchChromium, shownWidth, startServer } from './harness.mjs';

const [runner, exe, shotsDir, makeMedia] = [process.env.QMS_RUNNER || '', process.env.QMS_EXE, process.env.QMS_SHOTS,
  process.env.QMS_MAKE_MEDIA];
const build = runner ? 'windows' : 'linux';
const folder = mkdtempSync(join(tmpdir(), 'qms-playability-'));
let server, browser, base;
// A name of 95 characters without a blank, as exports from some systems are named.
const longName = `${'waiting-room-flu-season-campaign-2026-final-version-approved-by-the-clinic-board'.padEnd(91, 'x')}.mp4`;
// What the table judges "won't play" although a PC's Chromium decodes it: TVs decode in hardware;
// and copies still under way, whose first part plays until the data stops.
const tvsCannot = new Set(['h264-10bit.mp4', 'h264-422.mp4']);
const copiesUnderWay = new Set(['half.mp4.crdownload', 'reserved-half.mp4']);
const pictureContainers = ['png', 'jpeg', 'gif', 'webp', 'heic', 'avif', 'bmp', 'tiff', 'ico', 'svg', 'jxl'];

before(async () => {
  execFileSync('bash', [makeMedia, folder]);
  copyFileSync(join(folder, 'h264-aac.mp4'), join(folder, longName));
  ({ server, base } = await startServer(runner, exe, folder));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.kill();
  rmSync(folder, { recursive: true, force: true });
});

test('every file of the folder has a verdict, in /status.json and on the page', async () => {
  const status = await (await fetch(`${base}/status.json`)).json();
  const unjudged = status.files.filter((f) => !['yes', 'check', 'no'].includes(f.plays)).map((f) => f.name);
  assert.deepEqual(unjudged, []);
  assert.ok(status.files.length >= 80, `${status.files.length} files listed`);
});

test('what Chromium cannot decode is never judged "plays"', async () => {
  const status = await (await fetch(`${base}/status.json`)).json();
  const page = await browser.newPage();
  const seen = [];
  // Every file that is not a picture, whatever its name: videos, sound alone, and what is neither.
  for (const file of status.files) {
    if (pictureContainers.includes(file.media?.container)) continue;
    const got = await decoded(page, base, file.name);
    const noPicture = file.media.video !== undefined && got.video === 0;
    const noSound = file.media.audio !== undefined && got.audio === 0;
    seen.push(`${file.name}: judged ${file.plays}; Chromium decoded ${got.video} B of picture, ${got.audio} B of sound${got.error ? ', error' : ''}`);
    if (noPicture || noSound || got.error || got.video + got.audio === 0) {
      assert.notEqual(file.plays, 'yes', `${file.name} is judged "plays" but Chromium decoded ${JSON.stringify(got)}`);
    } else if (!tvsCannot.has(file.name) && !copiesUnderWay.has(file.name)) {
      assert.notEqual(file.plays, 'no', `${file.name} is judged "won't play" but Chromium played it: ${JSON.stringify(got)}`);
    }
  }
  console.log(`${build} build:\n  ${seen.join('\n  ')}`);
  assert.ok(seen.length >= 15, `${seen.length} files played`);
  await page.close();
});

test('a picture Chromium cannot show is never judged "plays", one it shows never "won\'t play"', async () => {
  const status = await (await fetch(`${base}/status.json`)).json();
  const page = await browser.newPage();
  const seen = [];
  for (const file of status.files) {
    if (!pictureContainers.includes(file.media?.container)) continue;
    const width = await shownWidth(page, base, file.name);
    seen.push(`${file.name}: judged ${file.plays}; Chromium showed ${width} px wide`);
    if (width === 0) assert.notEqual(file.plays, 'yes', `${file.name} is judged "plays" but Chromium shows nothing`);
    else assert.notEqual(file.plays, 'no', `${file.name} is judged "won't play" but Chromium shows it`);
  }
  console.log(`${build} build:\n  ${seen.join('\n  ')}`);
  assert.ok(seen.length >= 12, `${seen.length} pictures shown`);
  await page.close();
});

test('the setup page shows each file\'s mark, its facts, the summary line and the fix', async () => {
  mkdirSync(shotsDir, { recursive: true });
  for (const [label, viewport, scale] of [['desktop', { width: 1280, height: 900 }, 1], ['phone', { width: 390, height: 844 }, 2]]) {
    const page = await browser.newPage({ viewport, deviceScaleFactor: scale });
    await page.goto(`${base}/`);
    const summary = await page.locator('#play-summary').textContent();
    assert.match(summary, /^\d+ files may not play on the TVs$/);
    const rows = await page.locator('#files tbody tr').evaluateAll((trs) => trs.map((tr) => ({
      name: tr.cells[0].querySelector('a').textContent,
      facts: tr.cells[0].querySelector('.facts')?.textContent ?? '',
      mark: tr.cells[5].childNodes[0].textContent,
      fixes: [...tr.cells[5].querySelectorAll('details li')].map((li) => li.textContent),
    })));
    const row = (name) => rows.find((r) => r.name === name);
    assert.deepEqual(row('h264-aac.mp4'), { name: 'h264-aac.mp4', facts: 'H.264 160×96 · AAC · 0:01', mark: '✔ plays', fixes: [] });
    assert.match(row('index-at-end.mp4').mark, /^⚠ starts slowly: /);
    assert.match(row('index-at-end.mp4').fixes[0], /ffmpeg -i in\.mp4 -c copy -movflags \+faststart out\.mp4$/);
    assert.match(row('h264-10bit.mp4').mark, /^✘ won't play: 10-bit H\.264/);
    assert.match(row('still-copying.mp4').mark, /^✘ won't play: incomplete/);
    assert.equal(row('poster.png').facts, 'PNG 320×180');
    const notMedia = Number(summary.split(' ')[0]);
    assert.equal(notMedia, rows.filter((r) => !r.mark.startsWith('✔')).length);
    // Every file's row has its mark, whatever the file is: none reads "—".
    assert.deepEqual(rows.filter((r) => !/^[✔⚠✘]/.test(r.mark)).map((r) => r.name), []);
    assert.match(row('song.mp3').mark, /^⚠ sound only: it plays, but the TV shows no picture/);
    assert.match(row('reserved-empty.mp4').mark, /^✘ won't play: incomplete: it is still being copied, or the copy failed/);
    assert.match(row('readme.txt').mark, /^✘ won't play: not a video, picture or sound format this server knows/);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `page is ${overflow}px wider than the ${label}`);
    // Every verdict where staff look, with no scrolling sideways: inside the viewport, and inside
    // the table's own box (which would otherwise scroll).
    const outside = await page.locator('#files tbody td.plays').evaluateAll((cells) => cells.filter((td) => {
      const box = td.getBoundingClientRect();
      const frame = td.closest('.scroll').getBoundingClientRect();
      return box.width === 0 || box.left < Math.max(0, frame.left) - 1 || box.right > Math.min(window.innerWidth, frame.right) + 1;
    }).map((td) => td.parentElement.cells[0].textContent));
    assert.deepEqual(outside, [], `verdicts out of sight at ${label} width`);
    // A value that fits on its line is never broken inside.
    const value = page.locator('#files tr', { hasText: 'h264-aac.mp4' }).locator('td.value code');
    assert.equal(await value.evaluate((c) => c.getClientRects().length), 1, 'file:h264-aac.mp4 on one line');
    // At a desktop the page takes the room it has: the file's direct URL fits on one line too.
    if (label === 'desktop') {
      const url = page.locator('#files tr', { hasText: 'h264-aac.mp4' }).locator('td.url code');
      assert.equal(await url.evaluate((c) => c.getClientRects().length), 1, `${await url.textContent()} on one line`);
    }
    // The copy button: to the clipboard, or the value selected for Ctrl+C.
    const button = page.locator('#files tr', { hasText: 'h264-aac.mp4' }).locator('td.value button.copy');
    await button.click();
    // The clipboard answers in its own time: wait for the button to say what happened.
    await page.waitForFunction((b) => b.hasAttribute('data-said'), await button.elementHandle(), { timeout: 10000 });
    const label2 = await button.getAttribute('data-said');
    const selected = await page.evaluate(() => String(window.getSelection()));
    assert.ok(label2 === 'Copied' || (label2 === 'Selected: press Ctrl+C' && selected === 'file:h264-aac.mp4'), `${label2} / ${selected}`);
    // The long name among a mix of verdicts, as staff see it on that screen.
    const longRow = page.locator('#files tr', { hasText: longName.slice(0, 40) });
    await longRow.locator('summary').count().then((n) => n && longRow.locator('summary').click());
    await page.evaluate((name) => {
      const row = [...document.querySelectorAll('#files tbody tr')].find((tr) => tr.cells[0].textContent.startsWith(name));
      const previous = row.previousElementSibling?.previousElementSibling ?? row;
      window.scrollTo(0, previous.getBoundingClientRect().top + window.scrollY - 8);
    }, longName.slice(0, 40));
    await page.screenshot({ path: join(shotsDir, `playability-${build}-${label}-long-name.png`) });
    await page.locator('#files tr', { hasText: 'index-at-end.mp4' }).locator('summary').click();
    await page.screenshot({ path: join(shotsDir, `playability-${build}-${label}.png`), fullPage: true });
    await page.close();
  }
});
