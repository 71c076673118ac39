// The browser version losing its WebGL context and getting it back, in Debian's Chromium
// (headless, WebGL through SwiftShader), driven by playwright-core: the page's WEBGL_lose_context
// takes the context away (loseContext) and gives it back (restoreContext), as a GPU reset or a
// long time in a background tab does. On the level map and in level 6: the game's clock goes on
// while the context is gone, and the frame after the restore matches the frame before the loss
// (in real time a scene's own animations move meanwhile: the two frames may differ as much as
// two frames the same time apart without a loss, measured right after); twice in a row on one
// page. With the texture size limit forced down (?maxTexture=256) the
// pictures over it are held smaller, said once each on the console, and the level map still
// looks itself. No console error on the way. Ends with "context loss: N passed, N failed".
//
//     node tests/web/context-loss.mjs SITE_DIR OUT_DIR
//
// CHROMIUM (or the first of chromium, chromium-browser on PATH) is the browser.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from './serve.mjs';

const [siteDir, outDir] = process.argv.slice(2).map((p) => resolve(p));
if (!siteDir || !outDir) {
  console.error('usage: node tests/web/context-loss.mjs SITE_DIR OUT_DIR');
  process.exit(2);
}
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
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run'],
});
const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
const page = await context.newPage();
const logs = [];
const problems = [];  // console errors and uncaught page errors
page.on('console', (m) => {
  logs.push({ type: m.type(), text: m.text() });
  if (m.type() === 'error') problems.push(m.text());
});
page.on('pageerror', (e) => problems.push('uncaught: ' + e.message));

// --- Looking at the game ------------------------------------------------------------------------
const gameSeconds = () => page.evaluate(() => Module.ccall('vel_game_seconds', 'number', [], []));
const sceneName = () => page.evaluate(() => Module.ccall('vel_scene_name', 'string', [], []));
async function open(query, scene) {
  await page.goto(base + query);
  await page.waitForFunction(() => globalThis.Module && Module.firstFrameAt && Module.velContext,
    null, { timeout: 30000 });
  await page.waitForFunction((n) => Module.ccall('vel_scene_name', 'string', [], []) === n, scene,
    { timeout: 15000, polling: 50 });
  await page.waitForTimeout(2500);  // its pictures in, its opening moves over
}
const shot = () => page.locator('#canvas').screenshot();
// The page's own context and its WEBGL_lose_context: the context the game draws with.
async function loseContext() {
  await page.evaluate(() => {
    const gl = document.getElementById('canvas').getContext('webgl');
    Module.velLoseContext = gl && gl.getExtension('WEBGL_lose_context');
    Module.velLoseContext.loseContext();
  });
}
const restoreContext = () => page.evaluate(() => Module.velLoseContext.restoreContext());
const contextCounts = () => page.evaluate(() => Module.velContext);
async function waitCounts(key, n) {
  await page.waitForFunction(([k, v]) => Module.velContext && Module.velContext[k] >= v, [key, n],
    { timeout: 5000, polling: 20 });
}

// Two PNGs of the same size compared in the page: the mean difference per channel (0..255), the
// share of pixels more than 32 apart in a channel, and how many colours the second one has (a
// blank canvas has one or two).
async function compare(pngA, pngB) {
  return page.evaluate(async ([a, b]) => {
    const pixels = async (b64) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width; c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return g.getImageData(0, 0, img.width, img.height).data;
    };
    const [pa, pb] = [await pixels(a), await pixels(b)];
    if (pa.length !== pb.length) return { mean: 255, far: 1, colours: 0 };
    let sum = 0, far = 0;
    const colours = new Set();
    for (let i = 0; i < pa.length; i += 4) {
      let worst = 0;
      for (let c = 0; c < 3; ++c) {
        const d = Math.abs(pa[i + c] - pb[i + c]);
        sum += d;
        worst = Math.max(worst, d);
      }
      if (worst > 32) ++far;
      if (i % 64 === 0) colours.add((pb[i] >> 3) << 10 | (pb[i + 1] >> 3) << 5 | (pb[i + 2] >> 3));
    }
    return { mean: sum / (pa.length / 4 * 3), far: far / (pa.length / 4), colours: colours.size };
  }, [pngA.toString('base64'), pngB.toString('base64')]);
}

// Loses the context, lets the game run `awayMs` without it, gives it back; returns the shots
// before and after, how far the game's clock went meanwhile, and how much the scene moves by
// itself in the same time (two shots as far apart, without a loss).
async function loseAndRestore(tag, round, awayMs = 800) {
  const started = Date.now();
  const before = await shot();
  writeFileSync(join(outDir, `${tag}-before-${round}.png`), before);
  const lostAt = await gameSeconds();
  await loseContext();
  await waitCounts('lost', round);
  await page.waitForTimeout(awayMs);
  const ranFor = (await gameSeconds()) - lostAt;
  await restoreContext();
  await waitCounts('restored', round);
  await page.waitForTimeout(300);
  const after = await shot();
  writeFileSync(join(outDir, `${tag}-after-${round}.png`), after);
  const apart = Date.now() - started;
  const counts = await contextCounts();
  expect(counts.failed === 0, `the renderer could not build in the restored context (${JSON.stringify(counts)})`);
  const still = await shot();
  await page.waitForTimeout(apart);
  const moved = await compare(still, await shot());
  return { before, after, ranFor, moved };
}

// The frame after the restore against the one before: not blank, and no further from it than
// the scene moves by itself in as long. A scene that animates (the map's clouds drift) moves by
// different amounts at different moments: it is allowed a few per cent more.
async function sameFrame(r, what, animated = false) {
  const d = await compare(r.before, r.after);
  const pct = (x) => `${(x * 100).toFixed(2)} %`;
  const slack = animated ? { mean: 2, far: 0.03 } : { mean: 0.5, far: 0.002 };
  expect(d.colours >= 6, `${what}: the frame after the restore is blank (${d.colours} colours)`);
  expect(d.mean <= r.moved.mean + slack.mean && d.far <= r.moved.far + slack.far,
    `${what}: the frame after differs from the one before (mean ${d.mean.toFixed(2)}, ` +
    `${pct(d.far)} of pixels far off; the scene by itself: ${r.moved.mean.toFixed(2)}, ${pct(r.moved.far)})`);
  return `${pct(d.far)} of pixels off (the scene by itself: ${pct(r.moved.far)})`;
}

// --- The checks ---------------------------------------------------------------------------------
let fullMap = null;
await check('the level map: lost and restored, the game runs on and the next frame matches', async () => {
  await open('?level=map', 'LevelScreen');
  const r = await loseAndRestore('level-map', 1);
  fullMap = r.after;
  expect(r.ranFor > 0.4, `the game's clock ran ${r.ranFor.toFixed(2)} s in 0.8 s without a context`);
  expect(logs.some((l) => l.text.includes('the GL context is lost')), 'the renderer was not told');
  expect(await sceneName() === 'LevelScreen', 'the scene changed');
  return (await sameFrame(r, 'level map', true)) + `; clock ran ${r.ranFor.toFixed(2)} s`;
});

await check('level 6: lost and restored twice in a row, each next frame matches', async () => {
  await open('?level=6', 'LadduView');
  const notes = [];
  for (const round of [1, 2]) {
    const r = await loseAndRestore('level-6', round);
    notes.push(await sameFrame(r, `round ${round}`));
  }
  const counts = await contextCounts();
  expect(counts.lost === 2 && counts.restored === 2, `counts ${JSON.stringify(counts)}`);
  return notes.join('; ');
});

await check('with the texture size limit forced to 256 the map is held smaller and still itself', async () => {
  const from = logs.length;
  await open('?level=map&maxTexture=256', 'LevelScreen');
  const said = logs.slice(from).filter((l) => l.text.includes('over the GPU\'s 256 pixels a side'));
  expect(said.length > 0, 'no picture was held smaller');
  const names = said.map((l) => /picture (.*) of \d+ x \d+/.exec(l.text)[1]);
  expect(new Set(names).size === names.length, 'a picture was said more than once');
  expect(logs.slice(from).some((l) => l.text.includes('pictures up to 256 pixels a side')),
    'the renderer did not take the limit');
  const small = await shot();
  writeFileSync(join(outDir, 'level-map-256.png'), small);
  expect(fullMap, 'no full-size map to compare with');
  const d = await compare(fullMap, small);
  expect(d.colours >= 6, `blank with the limit (${d.colours} colours)`);
  expect(d.mean < 12, `mean difference ${d.mean.toFixed(1)} from the full-size map`);
  // And it survives a loss as well.
  const r = await loseAndRestore('level-map-256', 1);
  return `${names.length} pictures held smaller; mean difference ${d.mean.toFixed(1)}; ` +
    (await sameFrame(r, 'after a loss', true));
});

await check('no console error on the way', async () => {
  expect(problems.length === 0, problems.slice(0, 5).join(' | '));
});

await browser.close();
server.close();
const passed = results.filter(Boolean).length;
console.log(`context loss: ${passed} passed, ${results.length - passed} failed`);
process.exit(passed === results.length ? 0 : 1);
