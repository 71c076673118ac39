// What the browser checks share: a small runner of named checks, Debian's Chromium, a page's
// console kept in order, and a probe that looks at the game and touches it through the DevTools
// protocol only. Playwright's own page evaluation counts as a user gesture; the probe's
// Runtime.evaluate does not, so a check about Chrome's gesture rule sees what a phone would.
import { execFileSync } from 'node:child_process';

// --- Checks -----------------------------------------------------------------------------------
export const results = [];
export async function check(name, fn) {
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
export function expect(ok, what) {
  if (!ok) throw new Error(what);
}
export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// --- The browser ----------------------------------------------------------------------------
export function findChromium() {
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

// Playwright adds --no-sandbox itself; these give WebGL and keep a closed network quiet. Sound
// follows Chrome's own rule, as on Android: an audio context starts suspended and may run only
// once the page has had a user activation (the "user-gesture-required" policy would let a main
// frame's context run at once: it asks for a gesture only in cross-origin frames).
export const BROWSER_ARGS = ['--autoplay-policy=document-user-activation-required',
  '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

// A phone as Chrome on Android shows this page: 915 x 412 CSS pixels held sideways, 2.625 device
// pixels to one, touch only.
export const PHONE = { viewport: { width: 915, height: 412 }, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true };

// Every console line of a page, in order, and its errors.
export class Console {
  constructor(page) {
    this.lines = [];     // {type, text, at}
    this.problems = [];  // console errors and uncaught page errors
    page.on('console', (m) => {
      this.lines.push({ type: m.type(), text: m.text(), at: Date.now() });
      if (m.type() === 'error') this.problems.push(m.text());
    });
    page.on('pageerror', (e) => {
      this.problems.push('uncaught: ' + e.message);
      this.lines.push({ type: 'pageerror', text: e.stack || e.message, at: Date.now() });
    });
  }
  find(prefix, since = 0) {
    return this.lines.find((l) => l.at >= since && l.text.startsWith(prefix));
  }
  has(prefix, since = 0) {
    return !!this.find(prefix, since);
  }
  async waitFor(prefix, seconds, since = 0) {
    const until = Date.now() + seconds * 1000;
    for (;;) {
      const line = this.find(prefix, since);
      if (line) return line;
      if (Date.now() > until) throw new Error(`no console line "${prefix}..." within ${seconds} s`);
      await sleep(25);
    }
  }
  // The game time of the log line "I/web: scene NAME at T s".
  sceneAt(name, since = 0) {
    const line = this.find(`I/web: scene ${name} at `, since);
    return line ? Number(/at ([\d.]+) s/.exec(line.text)[1]) : null;
  }
}

// --- The probe --------------------------------------------------------------------------------
export class Probe {
  static async attach(page) {
    const probe = new Probe();
    probe.page = page;
    probe.cdp = await page.context().newCDPSession(page);
    return probe;
  }

  // An expression's value in the page, evaluated without a user gesture (promises awaited).
  async eval(expression) {
    const r = await this.cdp.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) {
      throw new Error(`${expression}: ${r.exceptionDetails.exception ? r.exceptionDetails.exception.description : r.exceptionDetails.text}`);
    }
    return r.result.value;
  }

  // Polls an expression until it is truthy; its value.
  async waitFor(expression, seconds, what = expression) {
    const until = Date.now() + seconds * 1000;
    for (;;) {
      let value;
      try {
        value = await this.eval(expression);
      } catch {
        value = undefined;  // a page still loading
      }
      if (value) return value;
      if (Date.now() > until) throw new Error(`not within ${seconds} s: ${what}`);
      await sleep(30);
    }
  }

  ready() { return this.waitFor('!!(globalThis.Module && Module.firstFrameAt)', 30, 'the first frame'); }
  scene() { return this.eval("Module.ccall('vel_scene_name', 'string', [], [])"); }
  gameSeconds() { return this.eval("Module.ccall('vel_game_seconds', 'number', [], [])"); }
  async sprite(picture) {
    return JSON.parse(await this.eval(`Module.ccall('vel_sprite', 'string', ['string'], [${JSON.stringify(picture)}])`));
  }
  waitScene(name, seconds) {
    return this.waitFor(`Module.ccall && Module.ccall('vel_scene_name', 'string', [], []) === ${JSON.stringify(name)}`,
      seconds, `the scene ${name}`);
  }
  waitShown(picture, seconds) {
    return this.waitFor(`(() => { const s = JSON.parse(Module.ccall('vel_sprite', 'string', ['string'], [${JSON.stringify(picture)}])); return s && s.shown; })()`,
      seconds, `${picture} shown`);
  }

  // A design point (origin bottom-left, 1024 x 768, exact fit) in CSS pixels of the page.
  async toPage({ x, y }) {
    const box = await this.eval("(() => { const r = document.getElementById('canvas').getBoundingClientRect(); return {x: r.x, y: r.y, width: r.width, height: r.height}; })()");
    return { x: box.x + (x / 1024) * box.width, y: box.y + (1 - y / 768) * box.height };
  }
  // One finger down and up, as a phone's touch screen sends it.
  async touchAt(point, holdMs = 60) {
    await this.cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: point.x, y: point.y }] });
    await sleep(holdMs);
    await this.cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }
  async touchSprite(picture) {
    const s = await this.sprite(picture);
    expect(s && s.shown, `${picture} is not shown`);
    await this.touchAt(await this.toPage(s));
  }
  async key(key, code, keyCode) {
    for (const type of ['keyDown', 'keyUp'])
      await this.cdp.send('Input.dispatchKeyEvent', { type, key, code, windowsVirtualKeyCode: keyCode });
  }

  // The loudest sample SDL's mixer hands the page's audio output from now on (0..1).
  async listenToMixer() {
    await this.eval(`(() => {
      const node = Module.SDL2.audio.scriptProcessorNode;
      const mix = node.onaudioprocess;
      window.velPeak = 0;
      node.onaudioprocess = function (e) {
        mix.call(this, e);
        for (let c = 0; c < e.outputBuffer.numberOfChannels; ++c) {
          const d = e.outputBuffer.getChannelData(c);
          for (let i = 0; i < d.length; ++i) window.velPeak = Math.max(window.velPeak, Math.abs(d[i]));
        }
      };
      return true;
    })()`);
  }
}
