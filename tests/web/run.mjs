// The browser version end to end in a real browser: Debian's Chromium, headless, WebGL through
// SwiftShader, driven by playwright-core. One page plays the way a child would (mouse and touch on
// the canvas, Escape, the host's pages), reading the game's scene log lines on the console and
// asking the module where a sprite stands. Ends with "browser: N passed, N failed".
//
//     node tests/web/run.mjs SITE_DIR DESKTOP_SCREENSHOT_DIR OUT_DIR
//
// CHROMIUM (or the first of chromium, chromium-browser on PATH) is the browser.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from './serve.mjs';

const [siteDir, desktopShots, outDir] = process.argv.slice(2).map((p) => resolve(p));
mkdirSync(outDir, { recursive: true });

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

// --- A tiny runner: named checks in order, each passes or fails with a reason -----------------
const results = [];
async function check(name, fn) {
  const started = Date.now();
  try {
    const note = await fn();
    results.push(true);
    console.log(`ok    ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)${note ? ': ' + note : ''}`);
  } catch (e) {
    results.push(false);
    console.log(`FAIL  ${name}: ${String(e && e.message ? e.message : e).split('\n').slice(0, 6).join('\n      ')}`);
  }
}
function expect(ok, what) {
  if (!ok) throw new Error(what);
}

const server = await serve(siteDir, 0);
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: findChromium(),
  // Playwright adds --no-sandbox itself; these keep a closed network quiet and give WebGL.
  // Sound waits for a user gesture, as in a browser people use.
  args: ['--autoplay-policy=user-gesture-required', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run'],
});
const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, hasTouch: true });
const page = await context.newPage();

const logs = [];        // every console line, in order: {type, text, at}
const problems = [];    // console errors and uncaught page errors
page.on('console', (m) => {
  logs.push({ type: m.type(), text: m.text(), at: Date.now() });
  if (m.type() === 'error') problems.push(m.text());
});
page.on('pageerror', (e) => problems.push('uncaught: ' + e.message));

// --- Looking at the game ------------------------------------------------------------------------
const sceneName = () => page.evaluate(() => Module.ccall('vel_scene_name', 'string', [], []));
const sprite = (picture) =>
  page.evaluate((p) => JSON.parse(Module.ccall('vel_sprite', 'string', ['string'], [p])), picture);
const storeBool = (key) => page.evaluate((k) => Module.ccall('vel_store_bool', 'number', ['string'], [k]) !== 0, key);
async function waitForScene(name, seconds) {
  await page.waitForFunction((n) => globalThis.Module && Module.ccall &&
    Module.calledRun && Module.ccall('vel_scene_name', 'string', [], []) === n, name,
  { timeout: seconds * 1000, polling: 50 });
}
async function waitShown(picture, seconds, shown = true) {
  await page.waitForFunction(([p, want]) => {
    const s = JSON.parse(Module.ccall('vel_sprite', 'string', ['string'], [p]));
    return want ? !!(s && s.shown) : !(s && s.shown);
  }, [picture, shown], { timeout: seconds * 1000, polling: 50 });
}
// A design point (origin bottom-left, 1024 x 768, exact fit) in page pixels.
async function toPage({ x, y }) {
  const box = await page.locator('#canvas').boundingBox();
  return { x: box.x + (x / 1024) * box.width, y: box.y + (1 - y / 768) * box.height };
}
async function click(picture) {
  const s = await sprite(picture);
  expect(s && s.shown, `${picture} is not shown`);
  const p = await toPage(s);
  await page.mouse.click(p.x, p.y);
}
async function touch(picture) {
  const s = await sprite(picture);
  expect(s && s.shown, `${picture} is not shown`);
  const p = await toPage(s);
  await page.touchscreen.tap(p.x, p.y);
}
function sceneLog(name) {
  return logs.find((l) => l.text.startsWith(`I/web: scene ${name} at `));
}

// The canvas against a desktop screenshot of the same scene: both scaled to 64 x 48 in the page,
// the mean difference per colour channel (0..255).
async function differenceFrom(pngA, pngB) {
  return page.evaluate(async ([a, b]) => {
    const pixels = async (b64) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = 64; c.height = 48;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0, 64, 48);
      return g.getImageData(0, 0, 64, 48).data;
    };
    const [pa, pb] = [await pixels(a), await pixels(b)];
    let sum = 0;
    for (let i = 0; i < pa.length; i += 4)
      sum += Math.abs(pa[i] - pb[i]) + Math.abs(pa[i + 1] - pb[i + 1]) + Math.abs(pa[i + 2] - pb[i + 2]);
    return sum / (pa.length / 4 * 3);
  }, [pngA.toString('base64'), pngB.toString('base64')]);
}

// --- The checks ---------------------------------------------------------------------------------
const figures = {};
// The goal is 2 s on localhost; the check allows a slow or busy machine more and says which.
await check('the page loads and draws its first frame (goal: within 2 s of navigation)', async () => {
  await page.goto(url);
  await page.waitForFunction(() => globalThis.Module && Module.firstFrameAt, null, { timeout: 20000 });
  const first = await page.evaluate(() => Module.firstFrameAt);
  figures.firstFrameMs = Math.round(first);
  expect(await page.locator('#loading').count() === 0, 'the loading bar is still there');
  expect(first < 6000, `first frame after ${first.toFixed(0)} ms`);
  return `${first.toFixed(0)} ms (${first < 2000 ? 'within' : 'over'} the 2 s goal)`;
});

await check('the splash hands over to the main menu at 5.1 s', async () => {
  await waitForScene('MainScreen', 15);
  const start = sceneLog('StartScreen'), menu = sceneLog('MainScreen');
  expect(start && menu, 'no scene log lines');
  const at = Number(/at ([\d.]+) s/.exec(menu.text)[1]);
  expect(Math.abs(at - 5.1) <= 0.1, `the main menu came at ${at} s of game time`);
  const wall = (menu.at - start.at) / 1000;
  expect(Math.abs(wall - 5.1) <= 1.0, `the main menu came ${wall.toFixed(2)} s after the splash`);
  return `${at} s game time, ${wall.toFixed(2)} s on the clock`;
});

await check('a touch on play opens the level map, with sound running after it', async () => {
  await waitShown('MS_Play.png', 15);
  const before = await page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext &&
    Module.SDL2.audioContext.state);
  await touch('MS_Play.png');
  await waitForScene('LevelScreen', 5);
  // Browsers keep sound off until the first touch; SDL resumes its audio context on it.
  const after = await page.waitForFunction(() => Module.SDL2 && Module.SDL2.audioContext &&
    Module.SDL2.audioContext.state === 'running' && 'running', null, { timeout: 3000 })
    .then((h) => h.jsonValue(), () => page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext &&
      Module.SDL2.audioContext.state));
  expect(after === 'running', `the audio context is ${after} after the first touch (was ${before})`);
  const silent = logs.find((l) => l.text.includes('no sound device'));
  expect(!silent, `SDL_mixer fell back to silence: ${silent && silent.text}`);
  return `audio ${before} -> ${after}`;
});

await check('the level map looks as on the desktop', async () => {
  // The fly-over ends 5 s after the map was built; then the map stands at its start.
  await page.waitForFunction(() => {
    const s = JSON.parse(Module.ccall('vel_sprite', 'string', ['string'], ['Lvl2_Title.png']));
    return s && Math.abs(s.x - 507) < 0.5 && Math.abs(s.y - 127) < 0.5;
  }, null, { timeout: 10000, polling: 50 });
  await page.waitForTimeout(1500);
  const shot = await page.locator('#canvas').screenshot();
  writeFileSync(join(outDir, 'level-map.png'), shot);
  const same = await differenceFrom(shot, readFileSync(join(desktopShots, 'level-map.png')));
  const other = await differenceFrom(shot, readFileSync(join(desktopShots, 'main-menu.png')));
  expect(same < 6, `mean difference ${same.toFixed(1)} from the desktop's level map`);
  expect(other > 2 * same + 6, `the main menu differs as little (${other.toFixed(1)})`);
  return `difference ${same.toFixed(1)} (the main menu: ${other.toFixed(1)})`;
});

await check('a locked level opens the video popup; the video to its end unlocks the levels', async () => {
  expect((await sprite('Lvl2_Lock.png')).shown, 'level 2 is not locked');
  await click('Lvl2_Title.png');
  await waitShown('VidPop_Btn_2.png', 3);
  await page.waitForTimeout(400);  // the popup takes its buttons once it has scaled in (0.2 s)
  await click('VidPop_Btn_2.png');
  await page.waitForSelector('#host-page[data-kind=rewarded]', { timeout: 3000 });
  // A touch on the page is the host's, not the game's.
  await page.mouse.click(512, 384);
  await page.waitForSelector('#host-page', { state: 'detached', timeout: 8000 });
  await waitShown('Lvl2_Lock.png', 2, false);
  for (const level of [4, 6, 8, 10])
    expect(!(await sprite(`Lvl${level}_Lock.png`)).shown, `level ${level} is still locked`);
  expect(logs.some((l) => l.text === 'host: reward granted'), 'the host never granted the reward');
  expect(await sceneName() === 'LevelScreen', 'the map is gone');
});

await check('in an activity Escape opens the exit popup, and yes goes back to the map', async () => {
  await click('Lvl2_Title.png');
  await page.waitForFunction(() => !['LevelScreen', ''].includes(
    Module.ccall('vel_scene_name', 'string', [], [])), null, { timeout: 5000, polling: 50 });
  const activity = await sceneName();
  await page.waitForTimeout(1200);  // the activity's settings panel ignores the first moments
  await page.keyboard.press('Escape');
  await waitShown('exit_yes.png', 3);
  await click('exit_yes.png');
  await waitForScene('LevelScreen', 3);
  return `from ${activity}`;
});

await check('the browser\'s back is the back key: the map goes back to the main menu', async () => {
  await page.waitForTimeout(500);
  await page.goBack();
  await waitForScene('MainScreen', 3);
});

await check('the store is kept in IndexedDB across a reload', async () => {
  const rectads = await storeBool('rectads');
  await page.evaluate(() => new Promise((done) => {
    Module.onStoreSynced = done;
    Module.setBool('webTestKey', true);
    Module.setFloat('webTestFloat', 0.25);
    Module.flush();
  }));
  await page.reload();
  await page.waitForFunction(() => globalThis.Module && Module.firstFrameAt, null, { timeout: 20000 });
  expect(await storeBool('webTestKey'), 'the key written before the reload is gone');
  expect(await storeBool('AllowApplovin') === false, 'the reward key is still set');
  expect(await storeBool('rectads') === rectads, 'a key the game wrote changed');
  const stored = await page.evaluate(() => FS.readFile('/store/store.json', { encoding: 'utf8' }));
  expect(stored.includes('"webTestFloat"') && stored.includes('0.25'), `the file holds ${stored}`);
});

await check('frame times after the first scene is shown', async () => {
  await page.waitForTimeout(8000);  // through the splash into the main menu
  const r = await page.evaluate(() => Module.frameReport());
  figures.frames = r;
  return `${r.frames} frames: step P50 ${r.step.p50} ms, P99 ${r.step.p99} ms, max ${r.step.max} ms ` +
    `(${r.step.over} over 16.7 ms); whole frame P50 ${r.whole.p50} ms, P99 ${r.whole.p99} ms`;
});

await check('hiding the page sends the game to the background, showing it brings it back', async () => {
  // As the browser tells a page that goes out of sight (a headless tab is never hidden itself).
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { value: h, configurable: true });
    Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  const seconds = () => page.evaluate(() => Module.ccall('vel_game_seconds', 'number', [], []));
  await setHidden(true);
  await page.waitForTimeout(200);
  const hiddenAt = await seconds();
  await page.waitForTimeout(600);
  const stillAt = await seconds();
  expect(stillAt - hiddenAt < 0.05, `game time ran on in the background: ${hiddenAt} -> ${stillAt}`);
  await setHidden(false);
  await page.waitForTimeout(600);
  const shownAt = await seconds();
  expect(shownAt - stillAt > 0.3, `game time stood still after the page came back: ${stillAt} -> ${shownAt}`);
  return `game time ${hiddenAt.toFixed(2)} -> ${stillAt.toFixed(2)} s hidden, ${shownAt.toFixed(2)} s shown`;
});

// Every activity, started from the page's address as the desktop's --level does, against the
// desktop's screenshot of it at 4 s of game time.
for (let level = 1; level <= 10; ++level) {
  await check(`level ${level} plays in the browser and looks as on the desktop`, async () => {
    await page.goto(`${url}?level=${level}`);
    await page.waitForFunction(() => globalThis.Module && Module.firstFrameAt, null, { timeout: 20000 });
    const scene = await sceneName();
    expect(!['StartScreen', 'LevelScreen', ''].includes(scene), `the page shows ${scene}`);
    // The desktop's screenshots are taken at 4 s of game time.
    await page.waitForFunction(() => Module.ccall('vel_game_seconds', 'number', [], []) >= 4, null,
      { timeout: 10000, polling: 16 });
    const shot = await page.locator('#canvas').screenshot();
    writeFileSync(join(outDir, `level-${level}.png`), shot);
    const same = await differenceFrom(shot, readFileSync(join(desktopShots, `level-${level}.png`)));
    const menu = await differenceFrom(shot, readFileSync(join(desktopShots, 'main-menu.png')));
    expect(same < 12 && same < menu, `mean difference ${same.toFixed(1)} from the desktop's ` +
      `(the main menu's: ${menu.toFixed(1)})`);
    return `${scene}, difference ${same.toFixed(1)} (the main menu: ${menu.toFixed(1)})`;
  });
}

await check('no errors on the console', async () => {
  expect(problems.length === 0, problems.join('\n'));
});

await browser.close();
server.close();
figures.downloadBytes = Number(execFileSync('sh', ['-c', 'du -cb "$0"/* | tail -1 | cut -f1', siteDir],
  { encoding: 'utf8' }).trim());
writeFileSync(join(outDir, 'console.log'), logs.map((l) => `[${l.type}] ${l.text}`).join('\n') + '\n');
writeFileSync(join(outDir, 'figures.json'), JSON.stringify(figures, null, 1) + '\n');
const passed = results.filter(Boolean).length;
console.log(`browser: ${passed} passed, ${results.length - passed} failed`);
process.exit(results.every(Boolean) ? 0 : 1);
