// The browser version end to end in a real browser: Debian's Chromium, headless, WebGL through
// SwiftShader, driven by playwright-core, reading the game's scene log lines on the console and
// asking the module where a sprite stands. Ends with "browser: N passed, N failed".
//
//   1. A desktop window (mouse and keys): start-up, play, the reward flow, the exit popup, the
//      back key, the store across a reload, the background, every level against its desktop
//      screenshot, a window of any shape keeping the exact fit.
//   2. A phone (touch only, through the DevTools protocol; page state read without a user
//      gesture): sound starts at the first touch under Chrome's gesture rule, full screen and a
//      landscape lock asked for, the picture that asks to turn a phone held upright, the back key
//      in full screen.
//   3. A scene whose pictures are still downloading is held over the last frame, then runs as
//      with the files at hand (the server keeps a pack back as long as the check likes).
//   4. Songs fetched when first played, started when they arrive, not when the game moved on.
//   5. A first visit over a 9 Mbit/s, 60 ms link: the first frame's time and bytes.
//   6. Installed and offline: installability, the service worker, play with the server gone, a
//      rebuilt site picked up on the next visit.
//
//     node tests/web/run.mjs SITE_DIR DESKTOP_SCREENSHOT_DIR OUT_DIR MODULE_DIR ASSET_DIR
//
// CHROMIUM (or the first of chromium, chromium-browser on PATH) is the browser.
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { BROWSER_ARGS, Console, PHONE, Probe, check, expect, findChromium, results, sleep } from './lib.mjs';
import { serve } from './serve.mjs';

const [siteDir, desktopShots, outDir, moduleDir, assetDir] = process.argv.slice(2).map((p) => resolve(p));
const here = dirname(fileURLToPath(import.meta.url));
mkdirSync(outDir, { recursive: true });
const executablePath = findChromium();
const browser = await chromium.launch({ executablePath, args: BROWSER_ARGS });
const figures = {};
// VEL_WEB_ONLY=3,4 runs only those parts (while working on them).
const only = (process.env.VEL_WEB_ONLY || '').split(',').filter(Boolean).map(Number);
const part = (n) => !only.length || only.includes(n);
const consoles = [];  // every page's console, for the last check
const watch = (page) => {
  const c = new Console(page);
  consoles.push(c);
  return c;
};

// The canvas against a desktop screenshot of the same scene: both scaled to 64 x 48 in the page,
// the mean difference per colour channel (0..255).
async function differenceFrom(page, pngA, pngB) {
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

// The level map's fly-over ends with level 2's title at (507, 127): the game time it got there.
const FLY_OVER_END = `(() => {
  const s = JSON.parse(Module.ccall('vel_sprite', 'string', ['string'], ['Lvl2_Title.png']));
  return s && Math.abs(s.x - 507) < 0.5 && Math.abs(s.y - 127) < 0.5 &&
    Module.ccall('vel_game_seconds', 'number', [], []);
})()`;

// =================================================================================================
// 1. A desktop window
// =================================================================================================
if (part(1)) {
  const server = await serve(siteDir, 0);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  const log = watch(page);
  const probe = await Probe.attach(page);
  const storeBool = (key) => page.evaluate((k) => Module.ccall('vel_store_bool', 'number', ['string'], [k]) !== 0, key);
  async function click(picture) {
    const s = await probe.sprite(picture);
    expect(s && s.shown, `${picture} is not shown`);
    const p = await probe.toPage(s);
    await page.mouse.click(p.x, p.y);
  }

  // The goal is 2 s on localhost; the check allows a slow or busy machine more and says which.
  await check('the page loads and draws its first frame (goal: within 2 s of navigation)', async () => {
    await page.goto(url);
    await probe.ready();
    const first = await probe.eval('Module.firstFrameAt');
    figures.firstFrameMs = Math.round(first);
    expect(await page.locator('#loading').count() === 0, 'the loading bar is still there');
    expect(first < 6000, `first frame after ${first.toFixed(0)} ms`);
    return `${first.toFixed(0)} ms (${first < 2000 ? 'within' : 'over'} the 2 s goal)`;
  });

  await check('the splash hands over to the main menu at 5.1 s', async () => {
    await probe.waitScene('MainScreen', 15);
    const start = log.find('I/web: scene StartScreen'), menu = log.find('I/web: scene MainScreen');
    expect(start && menu, 'no scene log lines');
    const at = log.sceneAt('MainScreen');
    expect(Math.abs(at - 5.1) <= 0.1, `the main menu came at ${at} s of game time`);
    const wall = (menu.at - start.at) / 1000;
    expect(Math.abs(wall - 5.1) <= 1.0, `the main menu came ${wall.toFixed(2)} s after the splash`);
    expect(!log.has('I/web: held at'), 'the main menu was held: its pack came late on localhost');
    return `${at} s game time, ${wall.toFixed(2)} s on the clock`;
  });

  await check('a click on play opens the level map, with sound running after it', async () => {
    await probe.waitShown('MS_Play.png', 15);
    await click('MS_Play.png');
    await probe.waitScene('LevelScreen', 5);
    const state = await probe.waitFor("Module.SDL2.audioContext.state === 'running' && 'running'", 3,
      'the audio context running');
    const silent = log.find('W/audio: no sound device');
    expect(!silent, `SDL_mixer fell back to silence: ${silent && silent.text}`);
    figures.mapBuiltAt = log.sceneAt('LevelScreen');
    return `audio ${state}`;
  });

  await check('the level map looks as on the desktop', async () => {
    // The fly-over ends 5 s after the map was built; then the map stands at its start.
    const ended = await probe.waitFor(FLY_OVER_END, 10, 'the fly-over to end');
    figures.flyOverSeconds = Number((ended - figures.mapBuiltAt).toFixed(3));
    await sleep(1500);
    const shot = await page.locator('#canvas').screenshot();
    writeFileSync(join(outDir, 'level-map.png'), shot);
    const same = await differenceFrom(page, shot, readFileSync(join(desktopShots, 'level-map.png')));
    const other = await differenceFrom(page, shot, readFileSync(join(desktopShots, 'main-menu.png')));
    expect(same < 6, `mean difference ${same.toFixed(1)} from the desktop's level map`);
    expect(other > 2 * same + 6, `the main menu differs as little (${other.toFixed(1)})`);
    return `difference ${same.toFixed(1)} (the main menu: ${other.toFixed(1)}); fly-over ${figures.flyOverSeconds} s of game time`;
  });

  await check('a locked level opens the video popup; the video to its end unlocks the levels', async () => {
    expect((await probe.sprite('Lvl2_Lock.png')).shown, 'level 2 is not locked');
    await click('Lvl2_Title.png');
    await probe.waitShown('VidPop_Btn_2.png', 3);
    await sleep(400);  // the popup takes its buttons once it has scaled in (0.2 s)
    await click('VidPop_Btn_2.png');
    await page.waitForSelector('#host-page[data-kind=rewarded]', { timeout: 3000 });
    // A touch on the page is the host's, not the game's.
    await page.mouse.click(512, 384);
    await page.waitForSelector('#host-page', { state: 'detached', timeout: 8000 });
    await probe.waitFor("!JSON.parse(Module.ccall('vel_sprite', 'string', ['string'], ['Lvl2_Lock.png'])).shown", 2,
      'level 2 unlocked');
    for (const level of [4, 6, 8, 10])
      expect(!(await probe.sprite(`Lvl${level}_Lock.png`)).shown, `level ${level} is still locked`);
    expect(log.has('host: reward granted'), 'the host never granted the reward');
    expect(await probe.scene() === 'LevelScreen', 'the map is gone');
  });

  await check('in an activity Escape opens the exit popup, and yes goes back to the map', async () => {
    await click('Lvl2_Title.png');
    await probe.waitFor("!['LevelScreen', ''].includes(Module.ccall('vel_scene_name', 'string', [], []))", 5,
      'an activity');
    const activity = await probe.scene();
    await sleep(1200);  // the activity's settings panel ignores the first moments
    await page.keyboard.press('Escape');
    await probe.waitShown('exit_yes.png', 3);
    await click('exit_yes.png');
    await probe.waitScene('LevelScreen', 3);
    return `from ${activity}`;
  });

  await check('the browser\'s back is the back key: the map goes back to the main menu', async () => {
    await sleep(500);
    await page.goBack();
    await probe.waitScene('MainScreen', 3);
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
    await probe.ready();
    expect(await storeBool('webTestKey'), 'the key written before the reload is gone');
    expect(await storeBool('AllowApplovin') === false, 'the reward key is still set');
    expect(await storeBool('rectads') === rectads, 'a key the game wrote changed');
    const stored = await page.evaluate(() => FS.readFile('/store/store.json', { encoding: 'utf8' }));
    expect(stored.includes('"webTestFloat"') && stored.includes('0.25'), `the file holds ${stored}`);
  });

  await check('frame times after the first scene is shown', async () => {
    await sleep(8000);  // through the splash into the main menu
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
    await setHidden(true);
    await sleep(200);
    const hiddenAt = await probe.gameSeconds();
    await sleep(600);
    const stillAt = await probe.gameSeconds();
    expect(stillAt - hiddenAt < 0.05, `game time ran on in the background: ${hiddenAt} -> ${stillAt}`);
    await setHidden(false);
    await sleep(600);
    const shownAt = await probe.gameSeconds();
    expect(shownAt - stillAt > 0.3, `game time stood still after the page came back: ${stillAt} -> ${shownAt}`);
    return `game time ${hiddenAt.toFixed(2)} -> ${stillAt.toFixed(2)} s hidden, ${shownAt.toFixed(2)} s shown`;
  });

  await check('a desktop window of any shape keeps the exact fit and asks for no turn', async () => {
    const shapes = [{ width: 500, height: 900 }, { width: 1200, height: 500 }];
    const notes = [];
    for (const shape of shapes) {
      await page.setViewportSize(shape);
      await sleep(300);
      const box = await page.locator('#canvas').boundingBox();
      expect(Math.round(box.width) === shape.width && Math.round(box.height) === shape.height && box.x === 0 && box.y === 0,
        `the canvas is ${JSON.stringify(box)} in a ${shape.width} x ${shape.height} window`);
      expect(await page.locator('#turn').isHidden(), `a turn picture in a ${shape.width} x ${shape.height} window`);
      const t0 = await probe.gameSeconds();
      await sleep(400);
      expect(await probe.gameSeconds() - t0 > 0.2, `the game waits in a ${shape.width} x ${shape.height} window`);
      notes.push(`${shape.width} x ${shape.height}`);
    }
    await page.setViewportSize({ width: 1024, height: 768 });
    return notes.join(', ') + ': the canvas fills it, the game runs';
  });

  // Every activity, started from the page's address as the desktop's --level does, against the
  // desktop's screenshot of it at 4 s of game time.
  for (let level = 1; level <= 10; ++level) {
    await check(`level ${level} plays in the browser and looks as on the desktop`, async () => {
      await page.goto(`${url}?level=${level}`);
      await probe.ready();
      const scene = await probe.scene();
      expect(!['StartScreen', 'LevelScreen', ''].includes(scene), `the page shows ${scene}`);
      // The desktop's screenshots are taken at 4 s of game time.
      await page.waitForFunction(() => Module.ccall('vel_game_seconds', 'number', [], []) >= 4, null,
        { timeout: 10000, polling: 16 });
      const shot = await page.locator('#canvas').screenshot();
      writeFileSync(join(outDir, `level-${level}.png`), shot);
      const same = await differenceFrom(page, shot, readFileSync(join(desktopShots, `level-${level}.png`)));
      const menu = await differenceFrom(page, shot, readFileSync(join(desktopShots, 'main-menu.png')));
      expect(same < 12 && same < menu, `mean difference ${same.toFixed(1)} from the desktop's ` +
        `(the main menu's: ${menu.toFixed(1)})`);
      return `${scene}, difference ${same.toFixed(1)} (the main menu: ${menu.toFixed(1)})`;
    });
  }
  await context.close();
  await server.stop();
}

// =================================================================================================
// 2. A phone, touch only
// =================================================================================================
if (part(2)) {
  const server = await serve(siteDir, 0);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  const log = watch(page);
  const probe = await Probe.attach(page);

  await check('phone: sound starts at the first touch (touchend, not touchstart), and the touch plays', async () => {
    await page.goto(url);
    await probe.ready();
    await probe.waitScene('MainScreen', 15);
    await probe.waitShown('MS_Play.png', 15);
    const before = await probe.eval('Module.SDL2.audioContext.state');
    expect(before === 'suspended', `the audio context is ${before} before any touch`);
    expect(await probe.eval('navigator.userActivation.hasBeenActive') === false, 'the page had a user activation already');
    await probe.listenToMixer();
    const s = await probe.sprite('MS_Play.png');
    const at = await probe.toPage(s);
    await probe.cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: at.x, y: at.y }] });
    await sleep(150);
    const onStart = await probe.eval('Module.SDL2.audioContext.state');
    expect(onStart === 'suspended', `the audio context is ${onStart} after touchstart alone`);
    await probe.cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await probe.waitFor("Module.SDL2.audioContext.state === 'running'", 3, 'the audio context running after touchend');
    await probe.waitScene('LevelScreen', 5);
    const peak = await probe.waitFor('window.velPeak > 0.01 && window.velPeak', 3, 'sound out of SDL\'s mixer');
    figures.phoneSoundPeak = Number(peak.toFixed(3));
    return `suspended -> suspended after touchstart -> running after touchend; mixer peak ${peak.toFixed(2)}; the touch opened the map`;
  });

  await check('phone: the first touch asks for full screen and a landscape lock, quietly refused or not', async () => {
    await log.waitFor('web: full screen', 3);
    expect(await probe.eval('!!document.fullscreenElement'), 'the page is not in full screen');
    let lock;
    for (let i = 0; i < 100 && !lock; ++i, await sleep(30))
      lock = log.lines.find((l) => /^web: (no )?landscape lock/.test(l.text));
    expect(lock, 'no landscape lock asked for');
    expect(!log.problems.length, log.problems.join('\n'));
    return `full screen; ${lock.text.slice(5)}`;
  });

  await check('phone: Escape and a full screen the browser leaves are the back key, once each', async () => {
    // The map: one back key goes to the main menu (a second would end the game there).
    await probe.waitFor(FLY_OVER_END, 10, 'the fly-over to end');
    await probe.key('Escape', 'Escape', 27);
    await probe.waitScene('MainScreen', 3);
    // Back to the map by touch, which asks for full screen again once it was left.
    await probe.waitShown('MS_Play.png', 15);
    await probe.touchSprite('MS_Play.png');
    await probe.waitScene('LevelScreen', 5);
    expect(await probe.eval('!!document.fullscreenElement'), 'not in full screen before it is left');
    await probe.waitFor(FLY_OVER_END, 10, 'the fly-over to end');
    const since = Date.now();
    await probe.eval('document.exitFullscreen().then(() => true)');  // as the phone's back gesture does
    await log.waitFor('web: full screen left: the back key', 3, since);
    await probe.waitScene('MainScreen', 3);
    await sleep(500);
    expect(await probe.scene() === 'MainScreen', 'more than one back key');
    return 'Escape: map -> main menu; full screen left: map -> main menu';
  });

  await check('phone: held upright, a picture asks to turn it over the dimmed game, which waits', async () => {
    const buffer = await probe.eval("[document.getElementById('canvas').width, document.getElementById('canvas').height]");
    await page.setViewportSize({ width: 412, height: 915 });
    await probe.waitFor("!document.getElementById('turn').hidden", 3, 'the turn picture');
    const label = await probe.eval("document.getElementById('turn').getAttribute('aria-label')");
    // The game's last frame stays, dimmed at its own shape: its canvas is neither resized nor
    // cleared while no frame is drawn.
    const kept = await probe.eval("(() => { const c = document.getElementById('canvas'), r = c.getBoundingClientRect(); return [c.width, c.height, Math.round(r.width), Math.round(r.height)]; })()");
    expect(kept[0] === buffer[0] && kept[1] === buffer[1], `the canvas went from ${buffer} to ${kept.slice(0, 2)} pixels`);
    expect(Math.abs(kept[3] / kept[2] - 412 / 915) < 0.02, `the game is shown ${kept[2]} x ${kept[3]} upright`);
    expect(/turn/i.test(label || ''), `the picture's label is "${label}"`);
    const shot = await page.screenshot();
    writeFileSync(join(outDir, 'phone-upright.png'), shot);
    await sleep(300);
    const t0 = await probe.gameSeconds();
    await sleep(700);
    const t1 = await probe.gameSeconds();
    expect(t1 - t0 < 0.05, `game time ran on while upright: ${t0} -> ${t1}`);
    await page.setViewportSize(PHONE.viewport);
    await probe.waitFor("document.getElementById('turn').hidden", 3, 'the turn picture gone');
    await sleep(600);
    const t2 = await probe.gameSeconds();
    expect(t2 - t1 > 0.3, `game time stood still after turning back: ${t1} -> ${t2}`);
    return `"${label}"; game time ${t0.toFixed(2)} -> ${t1.toFixed(2)} s upright, ${t2.toFixed(2)} s turned back`;
  });
  await context.close();
  await server.stop();
}

// =================================================================================================
// 3. A scene held until its pictures land
// =================================================================================================
if (part(3)) {
  const server = await serve(siteDir, 0);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  const log = watch(page);
  const probe = await Probe.attach(page);

  await check('a scene whose pictures have not landed is held over the last frame, then runs as with them at hand', async () => {
    const release = server.delay(/\/packs\/\d+-map\.bin$/);
    try {
      await page.goto(url);
      await probe.ready();
      await probe.waitScene('MainScreen', 15);
      await probe.waitShown('MS_Play.png', 15);
      const p = await probe.toPage(await probe.sprite('MS_Play.png'));
      await page.mouse.click(p.x, p.y);
      const held = await log.waitFor('I/web: held at', 5);
      expect(/waiting for pack/.test(held.text), held.text);
      expect(await probe.eval("Module.ccall('vel_held', 'number', [], [])") === 1, 'the frames are not held');
      await page.waitForSelector('#hold', { state: 'visible', timeout: 2000 });
      const t0 = await probe.gameSeconds();
      // The frame away from the lamp in the corner, which flickers.
      const clip = { x: 0, y: 0, width: 700, height: 500 };
      const shotA = await page.screenshot({ clip });
      await sleep(800);
      const shotB = await page.screenshot({ clip });
      const t1 = await probe.gameSeconds();
      writeFileSync(join(outDir, 'held.png'), await page.screenshot());
      expect(t1 === t0, `game time ran on while held: ${t0} -> ${t1}`);
      expect(shotA.equals(shotB), 'the held frame changed');
      const built = log.sceneAt('LevelScreen');
      expect(built !== null && Math.abs(built - t0) < 0.02, `the map was built at ${built} s, held at ${t0} s`);
      release();
      await log.waitFor('I/web: held for', 5);
      await page.waitForSelector('#hold', { state: 'hidden', timeout: 2000 });
      const ended = await probe.waitFor(FLY_OVER_END, 10, 'the fly-over to end');
      const flyOver = ended - built;
      figures.heldFlyOverSeconds = Number(flyOver.toFixed(3));
      // Both figures are read by polling the page (every 30 ms, plus the page's answer, which a
      // busy machine slows): a few frames either way are the measurement; a timeline the hold
      // shifted would be off by the hold's second.
      expect(figures.flyOverSeconds === undefined || Math.abs(flyOver - figures.flyOverSeconds) < 0.25,
        `the fly-over took ${flyOver.toFixed(3)} s of game time after a hold, ${figures.flyOverSeconds} s without`);
      return `held at ${t0.toFixed(2)} s for ${/held for (\d+)/.exec(log.find('I/web: held for').text)[1]} ms; ` +
        `fly-over ${flyOver.toFixed(3)} s (${figures.flyOverSeconds} s unheld)`;
    } finally {
      release();
    }
  });
  await context.close();
  await server.stop();
}

// =================================================================================================
// 4. Songs
// =================================================================================================
if (part(4)) {
  const server = await serve(siteDir, 0);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const song = 'Vakratunda-Mahakaya.mp3';

  await check('a song is fetched when first played and starts when it arrives', async () => {
    const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
    const page = await context.newPage();
    const log = watch(page);
    const probe = await Probe.attach(page);
    const release = server.delay(/\/music\/Vakratunda/);
    try {
      const from = server.requests.length;
      await page.goto(`${url}?level=7`);  // the mantra book plays its chant as it opens
      await probe.ready();
      await log.waitFor(`I/web: song ${song}: fetching it`, 5);
      const asked = server.requests.slice(from).filter((r) => r.includes('/music/'));
      expect(asked.length === 1 && asked[0].endsWith('/music/' + song), `songs asked for: ${asked.join(', ')}`);
      await sleep(800);
      expect(!log.has(`I/web: song ${song} arrived`), 'it played before it arrived');
      release();
      await log.waitFor(`I/web: song ${song} arrived: playing it`, 5);
      return `${asked[0].split('/').pop()} asked for when the mantra book opened; playing once it came`;
    } finally {
      release();
      await context.close();
    }
  });

  await check('a song that arrives after the game moved on does not start', async () => {
    const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
    const page = await context.newPage();
    const log = watch(page);
    const probe = await Probe.attach(page);
    const release = server.delay(/\/music\/Vakratunda/);
    try {
      await page.goto(`${url}?level=7`);
      await probe.ready();
      await log.waitFor(`I/web: song ${song}: fetching it`, 5);
      await sleep(1200);  // the activity's settings panel ignores the first moments
      await page.keyboard.press('Escape');
      await probe.waitShown('exit_yes.png', 3);
      const p = await probe.toPage(await probe.sprite('exit_yes.png'));
      await page.mouse.click(p.x, p.y);
      await probe.waitScene('LevelScreen', 3);
      release();
      await log.waitFor(`web: song ${song} landed`, 5);
      await sleep(500);
      expect(!log.has(`I/web: song ${song} arrived`), 'the song started on the level map');
      return 'landed on the level map and stayed silent';
    } finally {
      release();
      await context.close();
    }
  });
  await server.stop();
}

// =================================================================================================
// 5. A first visit over a throttled link
// =================================================================================================
if (part(5)) {
  // One first visit, on a fresh phone over the throttled link: the first frame's time and the
  // bytes received before it (the protocol's own count), then on to the main menu.
  async function firstVisit(serveOptions) {
    const server = await serve(siteDir, 0, serveOptions);
    const url = `http://127.0.0.1:${server.address().port}/`;
    const context = await browser.newContext(PHONE);
    const page = await context.newPage();
    const log = watch(page);
    const probe = await Probe.attach(page);
    const net = probe.cdp;
    const requests = new Map();  // requestId -> {url, chunks: [[t, bytes]], done: [t, bytes]}
    let origin = null;  // the document request's monotonic and wall times
    await net.send('Network.enable');
    await net.send('Network.setCacheDisabled', { cacheDisabled: true });
    await net.send('Network.emulateNetworkConditions', {
      offline: false, latency: 60, downloadThroughput: 9e6 / 8, uploadThroughput: 9e6 / 8,
    });
    net.on('Network.requestWillBeSent', (e) => {
      requests.set(e.requestId, { url: e.request.url, chunks: [], done: null });
      if (!origin && e.type === 'Document') origin = { mono: e.timestamp, wall: e.wallTime };
    });
    net.on('Network.dataReceived', (e) => {
      const r = requests.get(e.requestId);
      if (r) r.chunks.push([e.timestamp, e.encodedDataLength]);
    });
    net.on('Network.loadingFinished', (e) => {
      const r = requests.get(e.requestId);
      if (r) r.done = [e.timestamp, e.encodedDataLength];
    });
    try {
      const from = server.requests.length;
      await page.goto(url);
      await probe.ready();
      const firstMs = await probe.eval('Module.firstFrameAt');
      const timeOrigin = await probe.eval('performance.timeOrigin');
      // The first frame on the protocol's clock (seconds).
      const firstAt = origin.mono + (timeOrigin + firstMs) / 1000 - origin.wall;
      let bytes = 0;
      const before = [];
      for (const r of requests.values()) {
        const b = r.done && r.done[0] <= firstAt ? r.done[1]
          : r.chunks.filter(([t]) => t <= firstAt).reduce((sum, [, n]) => sum + n, 0);
        if (b > 0) before.push(`${r.url.split('/').pop() || 'index.html'} ${(b / 1e3).toFixed(0)} kB`);
        bytes += b;
      }
      const visit = { firstFrameMs: Math.round(firstMs), bytesBeforeFirstFrame: bytes, before };
      await probe.waitScene('MainScreen', 20);
      visit.mainMenuHeld = log.has('I/web: held at');
      const landed = await log.waitFor('web: every pack landed', 60).catch(() => null);
      if (landed) visit.allPacksMs = Math.round(landed.at - log.lines[0].at);
      visit.songs = server.requests.slice(from).filter((r) => r.includes('/music/'));
      return visit;
    } finally {
      await context.close();
      await server.stop();
    }
  }
  const describe = (v) => `first frame ${v.firstFrameMs} ms, ${(v.bytesBeforeFirstFrame / 1e6).toFixed(2)} MB before it; ` +
    `main menu at 5.1 s ${v.mainMenuHeld ? 'held for its pack' : 'not held'}; every pack after ` +
    `${v.allPacksMs ? (v.allPacksMs / 1000).toFixed(1) + ' s' : '(not within 60 s)'}`;

  await check('first visit over 9 Mbit/s and 60 ms: first frame within 3 s, at most 2.5 MB before it, no song', async () => {
    const v = figures.throttled = await firstVisit({});
    writeFileSync(join(outDir, 'throttled.json'), JSON.stringify(figures, null, 1) + '\n');
    expect(v.songs.length === 0, `songs downloaded: ${v.songs.join(', ')}`);
    expect(v.bytesBeforeFirstFrame <= 2.5e6, `${(v.bytesBeforeFirstFrame / 1e6).toFixed(2)} MB before the first frame: ${v.before.join(', ')}`);
    expect(v.firstFrameMs <= 3000, `the first frame after ${v.firstFrameMs} ms`);
    return describe(v);
  });

  await check('the same from a host that sends the files compressed (gzip)', async () => {
    const v = figures.throttledGzip = await firstVisit({ gzip: true });
    expect(v.songs.length === 0, `songs downloaded: ${v.songs.join(', ')}`);
    expect(v.bytesBeforeFirstFrame <= 2.5e6 && v.firstFrameMs <= 3000, describe(v));
    return describe(v);
  });
}

// =================================================================================================
// 6. Installed and offline
// =================================================================================================
if (part(6)) {
  const work = mkdtempSync(join(tmpdir(), 'velmorati-install-'));
  const site = join(work, 'site');
  cpSync(siteDir, site, { recursive: true });
  let server = await serve(site, 0);
  const port = server.address().port;
  const url = `http://127.0.0.1:${port}/`;
  const context = await chromium.launchPersistentContext(join(work, 'profile'),
    Object.assign({ executablePath, args: BROWSER_ARGS }, PHONE));
  let page = context.pages()[0] || await context.newPage();
  let log = watch(page);
  let probe = await Probe.attach(page);
  const version = () => probe.eval('velmoratiSite.version');
  const cacheNames = () => probe.eval('caches.keys()');

  await check('installable: Chromium reports no installability errors; the manifest and its icons; no file downloaded twice', async () => {
    await page.goto(url);
    await probe.ready();
    await log.waitFor('web: service worker registered', 30);
    await probe.waitFor('navigator.serviceWorker.ready.then((r) => !!r.active)', 30, 'an active service worker');
    // The worker keeps what the first visit downloaded without downloading it again.
    const twice = [...server.sentWhole].filter(([, n]) => n > 1).map(([path]) => path);
    expect(twice.length === 0, `sent twice on the first visit: ${twice.join(', ')}`);
    figures.firstVisitBytesSent = server.bytesSent;
    const { installabilityErrors } = await probe.cdp.send('Page.getInstallabilityErrors');
    expect(installabilityErrors.length === 0, JSON.stringify(installabilityErrors));
    const manifest = JSON.parse(readFileSync(join(site, 'manifest.webmanifest'), 'utf8'));
    expect(manifest.display === 'fullscreen' && manifest.orientation === 'landscape', JSON.stringify(manifest));
    const sizes = await probe.eval(`Promise.all(${JSON.stringify(manifest.icons.map((i) => i.src))}.map((src) =>
      new Promise((done) => { const img = new Image(); img.onload = () => done(img.width + 'x' + img.height); img.onerror = () => done('none'); img.src = src; })))`);
    expect(JSON.stringify(sizes) === JSON.stringify(manifest.icons.map((i) => i.sizes)), `icon sizes ${sizes}`);
    expect(manifest.icons.some((i) => i.purpose === 'maskable'), 'no maskable icon');
    return `no errors; icons ${manifest.icons.map((i) => `${i.sizes} ${i.purpose}`).join(', ')}; ` +
      `the site kept with no file sent twice (${(server.bytesSent / 1e6).toFixed(2)} MB in all)`;
  });

  await check('after a reload a service worker controls the page; the site is kept in one cache', async () => {
    await page.reload();
    await probe.ready();
    expect(await probe.eval('!!navigator.serviceWorker.controller'), 'no service worker controls the page');
    const names = await cacheNames();
    expect(names.length === 1 && names[0] === 'velmorati-' + await version(), `caches ${names}`);
    // A visit after the first keeps the songs too.
    const songs = await log.waitFor('web: every song kept for offline play', 60);
    const kept = await probe.eval(`caches.open(${JSON.stringify(names[0])}).then((c) => c.keys()).then((k) => k.length)`);
    return `${names[0]}: ${kept} files; ${songs.text.slice(5)}`;
  });

  await check('with the server stopped, a reload starts the game and plays to the level map', async () => {
    await server.stop();
    await page.reload();
    await probe.ready();
    await probe.waitScene('MainScreen', 15);
    await probe.waitShown('MS_Play.png', 15);
    await probe.touchSprite('MS_Play.png');
    await probe.waitScene('LevelScreen', 5);
    await probe.waitFor(FLY_OVER_END, 10, 'the fly-over to end');
    await sleep(1500);
    // Drawn on a phone's wider screen, stretched to fit as on the desktop.
    const shot = await page.locator('#canvas').screenshot();
    writeFileSync(join(outDir, 'offline-level-map.png'), shot);
    const same = await differenceFrom(page, shot, readFileSync(join(desktopShots, 'level-map.png')));
    const other = await differenceFrom(page, shot, readFileSync(join(desktopShots, 'main-menu.png')));
    expect(same < 12 && other > 2 * same + 6, `offline, the map differs by ${same.toFixed(1)} from the ` +
      `desktop's (the main menu by ${other.toFixed(1)})`);
    // A song never played online plays offline.
    const since = Date.now();
    await page.goto(`${url}?level=7`);
    await probe.ready();
    await log.waitFor('I/web: song Vakratunda-Mahakaya.mp3 arrived: playing it', 10, since);
    return `offline to the map (difference ${same.toFixed(1)}, the main menu ${other.toFixed(1)}); the mantra's chant plays`;
  });

  await check('a rebuilt site is picked up on the next visit, and its worker replaces the old cache', async () => {
    const old = await version();
    execFileSync('node', [join(here, '..', '..', 'platform', 'web', 'site.mjs'), '--module', moduleDir,
      '--assets', assetDir, '--icons-tool', join(moduleDir, 'icons.js'), '--out', site, '--stamp', 'rebuilt'],
    { stdio: 'pipe' });
    server = await serve(site, port);
    const rebuilt = JSON.parse(readFileSync(join(site, '..', 'site-summary.json'), 'utf8')).version;
    expect(rebuilt !== old, 'the rebuild has the old version');
    // The next visit.
    await page.goto(url);
    await probe.ready();
    expect(await version() === rebuilt, `the next visit runs ${await version()}, not ${rebuilt}`);
    await probe.waitScene('MainScreen', 15);
    await probe.waitFor("navigator.serviceWorker.getRegistration().then((r) => !!(r && r.waiting))", 60,
      'the new worker installed');
    // Once no page of the old build is open, its worker and cache give way.
    await page.close();
    await sleep(1000);
    page = await context.newPage();
    log = watch(page);
    probe = await Probe.attach(page);
    await page.goto(url);
    await probe.ready();
    await probe.waitFor(`caches.keys().then((k) => k.length === 1 && k[0] === 'velmorati-${rebuilt}')`, 30,
      'only the new build\'s cache');
    await probe.waitFor(`navigator.serviceWorker.controller && fetch('sw.js').then((r) => r.text()).then((t) => t.includes("'${rebuilt}'"))`,
      10, 'the new worker');
    return `${old} -> ${rebuilt}; caches: ${(await cacheNames()).join(', ')}`;
  });
  await context.close();
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}

await check('no errors on the console', async () => {
  const problems = consoles.flatMap((c) => c.problems);
  expect(problems.length === 0, problems.join('\n'));
});

await browser.close();
const summary = JSON.parse(readFileSync(join(siteDir, '..', 'site-summary.json'), 'utf8'));
figures.site = summary;
writeFileSync(join(outDir, 'console.log'), consoles.map((c) => c.lines.map((l) => `[${l.type}] ${l.text}`).join('\n')).join('\n----\n') + '\n');
writeFileSync(join(outDir, 'figures.json'), JSON.stringify(figures, null, 1) + '\n');
const passed = results.filter(Boolean).length;
console.log(`browser: ${passed} passed, ${results.length - passed} failed`);
process.exit(results.every(Boolean) ? 0 : 1);
