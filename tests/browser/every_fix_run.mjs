// Every fix the setup page offers for the generated media, done as the page writes it: each command
// run with the file's own name for in.<ext> and a new name for what it writes, each rename and each
// copy made again. What comes out must be judged "plays" by this build's probe and be played (or
// shown) by Debian's Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { decoded, launchChromium, shownWidth, startServer } from './harness.mjs';

const [runner, exe, makeMedia] = [process.env.QMS_RUNNER || '', process.env.QMS_EXE, process.env.QMS_MAKE_MEDIA];
const build = runner ? 'windows' : 'linux';
const work = mkdtempSync(join(tmpdir(), 'qms-every-fix-'));
const [media, fixed, policy] = ['media', 'fixed', 'magick-policy'].map((d) => join(work, d));
let browser;
const servers = [];

// Files whose fix must be a command that is run here: each of the ways a fix used to fail, and
// every kind of file the folder may hold that a command makes play.
const mustRun = ['iphone-hevc-4k.mov', 'camera-pcm.mov', 'h264-2560x1080.mp4', 'ac3-only.mp4', 'alac-only.mp4', 'speex.ogg',
  'mkv-named.mp4', 'huge-16384.png', 'huge-photo.jpg', 'quicktime.mov', 'index-at-end.mp4', 'h264-1080x2400.mp4',
  'song.mp3', 'song.m4a', 'song.wav', 'song.flac', 'song.opus', 'song.aac', 'vorbis.ogg', 'mp3-only.mp4', 'mp3-named.mp4',
  'alac.m4a', 'speex.spx', 'h264-mp2-mono.mp4', 'photo.heic', 'photo.tif', 'photo.avif', 'icon.ico', 'drawing.svg',
  'photo.jxl', 'photo-container.jxl', 'jxl-named.jpg', 'camera-mjpeg.avi', 'tv-recording.ts', 'camcorder.m2ts', 'dvd.mpg',
  'phone.3gp', 'movie.mkv', 'im-topdown-bmp.jpg', 'im-bigendian-tiff.jpg'];
// What only the file's source can give, by file: nothing here can do it.
const onlyTheSource = {
  'captions-only.mp4': /^Export the video again from its source$/,
  'dash-init-only.mp4': /^Export the whole video as one MP4 file$/,
  'huge-40000x16384.png': /^Export it again from its source at 3840×2160 or smaller: it is too large to convert on an ordinary PC$/,
  // Not media at all: what the TVs should show comes from elsewhere.
  'readme.txt': /^If the TVs should show it, export it again as an MP4 video \(H\.264 with AAC sound\) or as a JPEG picture; otherwise move it out of this folder$/,
};
// Copies cut short, never finished or left as zeros, and the whole file each is a copy of: copying
// it again gives that file.
const originals = {
  'still-copying.mp4': 'index-at-end.mp4', 'half.mp4.crdownload': 'h264-aac.mp4', 'reserved-half.mp4': 'h264-aac.mp4',
  'reserved-empty.mp4': 'h264-aac.mp4',
};
// Sizes a fit must give: within 1920×1080 on both sides keeping the shape, upright (the iPhone's
// recording is turned a quarter), and pictures within 3840×2160.
const fittedSizes = {
  'h264-2560x1080.mp4': [1920, 810], 'h264-1440p.mp4': [1920, 1080], 'iphone-hevc-4k.mov': [608, 1080],
  'h264-1080x2400.mp4': [486, 1080], 'huge-16384.png': [2160, 2160], 'huge-photo.jpg': [2880, 2160],
};
const pictureKinds = new Set(['png', 'jpeg', 'gif', 'webp']);

before(async () => {
  for (const d of [media, fixed, policy]) mkdirSync(d);
  execFileSync('bash', [makeMedia, media]);
  // ImageMagick 7 on Windows, where IT runs `magick`, sets no limit on a picture's sides; Debian's
  // ImageMagick 6 policy stops at 16,000 pixels whatever a command asks, and `convert` is its
  // `magick`. This policy lifts the sides and lets the pixel cache stay in memory.
  writeFileSync(join(policy, 'policy.xml'), `<policymap>
  <policy domain="resource" name="width" value="1MP"/>
  <policy domain="resource" name="height" value="1MP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
`);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const s of servers) s.kill();
  rmSync(work, { recursive: true, force: true });
});

async function serve(folder) {
  const { server, base } = await startServer(runner, exe, folder);
  servers.push(server);
  return base;
}

// Each file's fixes as its row on the setup page writes them.
async function fixesOnThePage(base) {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  const rows = await page.locator('#files tbody tr').evaluateAll((trs) => trs.map((tr) => ({
    name: tr.cells[0].querySelector('a').textContent,
    fixes: [...tr.cells[5].querySelectorAll('details li code')].map((code) => code.textContent),
  })));
  await page.close();
  return rows;
}

// The words of a command as cmd.exe, PowerShell and sh alike pass them: split at blanks, double
// quotes keeping a word whole. A character any of them would read otherwise fails the test.
function words(command) {
  const out = [];
  let word = null;
  let quoted = false;
  for (const c of command) {
    if (c === '"') {
      quoted = !quoted;
      word ??= '';
    } else if (c === ' ' && !quoted) {
      if (word !== null) out.push(word);
      word = null;
    } else {
      const special = quoted ? /[$`\\%!]/ : /[$`\\%!'&|;<>()*?^{}[\],@#~]/;
      assert.doesNotMatch(c, special, `a shell would read ${c} in: ${command}`);
      word = (word ?? '') + c;
    }
  }
  assert.ok(!quoted, `an unclosed quote in: ${command}`);
  if (word !== null) out.push(word);
  return out;
}

// The tools the page's commands name, as this machine has them.
const programs = { ffmpeg: 'ffmpeg', magick: '/usr/bin/convert', djxl: 'djxl' };
const isCommand = /(^|: )(ffmpeg|magick|djxl) /;

// Runs the command of `fix` on the file `name` of the media folder; the name of what it wrote in
// the fixed folder.
function runCommand(name, fix) {
  const command = fix.slice(fix.search(/(ffmpeg|magick|djxl) /));
  assert.ok(fix.endsWith(command) && fix.slice(0, -command.length).endsWith(': '), `the command comes last, after a colon: ${fix}`);
  const [tool, ...args] = words(command);
  // The file is the one word named in<ext>, an icon's with the frame it takes ("in.ico[0]").
  const inputs = args.map((a, i) => [a.match(/^in(\.[a-z0-9]+)?(\[0\])?$/), i]).filter(([m]) => m);
  assert.equal(inputs.length, 1, `the command names the file once: ${command}`);
  const [[[, extension = '', frame = ''], input]] = inputs;
  assert.equal(extension, extname(name), `the command names the file by its own extension: ${command}`);
  const out = args.at(-1).match(/^out(\.[a-z0-9]+)$/);
  assert.ok(out, `the command writes out.<ext>: ${command}`);
  const written = `${name}.fixed${out[1]}`;
  args[input] = join(media, name) + frame;
  args[args.length - 1] = join(fixed, written);
  const program = programs[tool];
  try {
    execFileSync(program, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, MAGICK_CONFIGURE_PATH: policy } });
  } catch (e) {
    assert.fail(`${name}: ${command} failed: ${e.stderr}`);
  }
  assert.ok(existsSync(join(fixed, written)), `${name}: ${command} wrote nothing`);
  return written;
}

test('every fix the page offers, done as written, gives a file that plays on this build and in Chromium', async () => {
  const before = await serve(media);
  const judged = new Map((await (await fetch(`${before}/status.json`)).json()).files.map((f) => [f.name, f]));
  const rows = await fixesOnThePage(before);
  const results = [];  // { from, written, how }
  const seen = [];
  for (const { name, fixes } of rows) {
    const file = judged.get(name);
    if (file.plays === 'yes') continue;
    assert.ok(fixes.length > 0, `${name} is judged ${file.plays} with no fix`);
    let commandRun = false;
    for (const fix of fixes) {
      if (fix === 'The command above fixes this too') {
        assert.ok(commandRun, `${name}: "${fix}" with no command above it`);
      } else if (isCommand.test(fix)) {
        assert.ok(!commandRun, `${name}: a second command: ${fix}`);
        results.push({ from: name, written: runCommand(name, fix), how: 'command' });
        commandRun = true;
      } else if (/^Rename it to end in \.[a-z0-9]+, and correct the name in HMIS$/.test(fix)) {
        const written = name.slice(0, name.length - extname(name).length) + fix.match(/(\.[a-z0-9]+),/)[1];
        copyFileSync(join(media, name), join(fixed, written));
        results.push({ from: name, written, how: 'rename' });
      } else if (!(name in originals) && /^Wait until the copy or download is done and the name no longer ends in \.[a-z!]+;/.test(fix)) {
        // Done: the name loses the ending its copy was written under.
        const written = name.slice(0, name.length - extname(name).length);
        copyFileSync(join(media, name), join(fixed, written));
        results.push({ from: name, written, how: 'rename' });
      } else if (name in originals && /copy (the file|it) into the folder again/.test(fix)) {
        // Under its final name: a download's own ending goes when it is done.
        const whole = extname(name) === extname(originals[name]) ? name : name.slice(0, name.length - extname(name).length);
        const written = `copied-again-${whole}`;
        copyFileSync(join(media, originals[name]), join(fixed, written));
        if (!results.some((r) => r.written === written)) results.push({ from: name, written, how: 'copy' });
      } else {
        assert.match(fix, onlyTheSource[name] ?? /^$/, `${name}: a fix this test can neither run nor do: ${fix}`);
      }
      seen.push(`${name}: ${fix}`);
    }
  }
  for (const name of mustRun) assert.ok(results.some((r) => r.from === name && r.how !== 'copy'), `${name}: no fix was run`);

  const after = await serve(fixed);
  const outcome = new Map((await (await fetch(`${after}/status.json`)).json()).files.map((f) => [f.name, f]));
  const page = await browser.newPage();
  const report = [];
  for (const { from, written, how } of results) {
    const file = outcome.get(written);
    assert.ok(file, `${written} (from ${from}) is not listed`);
    const reasons = (f) => (f.playNotes ?? []).map((n) => n.reason);
    if (how === 'copy') {
      // Whole again: judged as the file it is a copy of, whose own fixes are run above.
      const original = judged.get(originals[from]);
      assert.deepEqual([file.plays, reasons(file)], [original.plays, reasons(original)], `${written}`);
      report.push(`${from} copied again from ${originals[from]}: judged ${file.plays}, as that file is`);
      continue;
    }
    assert.equal(file.plays, 'yes', `${from} fixed by ${how} as ${written} is judged ${file.plays}: ${reasons(file).join('; ')}`);
    const { video, audio, container } = file.media;
    if (fittedSizes[from]) assert.deepEqual([video.width, video.height], fittedSizes[from], `${written}: its size`);
    if (pictureKinds.has(container)) {
      const width = await shownWidth(page, after, written);
      assert.ok(width > 0, `${written}: Chromium shows nothing`);
      report.push(`${from} → ${written}: Chromium showed ${width} px wide`);
    } else {
      const got = await decoded(page, after, written);
      assert.ok(!got.error && (!video || got.video > 0) && (!audio || got.audio > 0), `${written}: Chromium decoded ${JSON.stringify(got)}`);
      report.push(`${from} → ${written}: Chromium decoded ${got.video} B of picture, ${got.audio} B of sound`);
    }
  }
  await page.close();
  console.log(`${build} build, the fixes offered:\n  ${seen.join('\n  ')}\nwhat they gave:\n  ${report.join('\n  ')}`);
});
