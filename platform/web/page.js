// The page around the game (index.html loads it before the module):
//   - the module's settings (Module): the canvas, the log lines on the console (the game's
//     errors, "E/...", as console errors), the store folder in IndexedDB read before the game;
//   - the art pack's downloads: pack 0 before the game starts (with the loading bar), the other
//     packs one after another from the first frame on, a pack the game waits for first (the game
//     holds the scene it has just built until its pictures are there: a lamp and a bar over the
//     last frame meanwhile), and a song when the game first plays it (assets.json says what is
//     where; platform/web/site.mjs made it);
//   - sound: the browser allows it after a gesture it accepts (touchend, pointerup, click,
//     keydown; touchstart is not one): the audio context is resumed on every such event until it
//     runs;
//   - a phone: held upright, a picture asks to turn it and the game waits in the background; at
//     its first touch the page asks for full screen and a landscape lock (refusals are quiet);
//   - the back key: Escape comes through SDL; the browser's back, and a full screen the browser
//     leaves (a phone's back gesture there), are turned into it here;
//   - the service worker (sw.js), registered once the first visit's downloads are done, so that
//     the site is kept for offline play without downloading it twice; a later visit keeps the
//     songs not played yet as well.
(function () {
  'use strict';
  const site = globalThis.velmoratiSite;
  const base = site.base;
  const CACHE = 'velmorati-' + site.version;
  const byId = (id) => document.getElementById(id);

  // --- Downloads --------------------------------------------------------------------------------
  let index = null;
  const packs = [];        // assets.json's packs, each with state 'waiting', 'fetching' or 'landed'
  const first = [];        // packs asked for ahead of the others, most urgent first
  let held = [];           // the packs a held scene waits for
  let started = false;     // the background downloads began (after the first frame)
  let ready = false;       // the module's functions can be called (their stand-ins exist before)
  let allLanded = false;

  // The whole response, with the bytes so far reported as they come.
  function fetchBytes(url, onProgress) {
    return fetch(url).then(function (response) {
      if (!response.ok) throw new Error(url + ': HTTP ' + response.status);
      if (!response.body || !response.body.getReader) {
        return response.arrayBuffer().then(function (b) { return new Uint8Array(b); });
      }
      const reader = response.body.getReader();
      const chunks = [];
      let got = 0;
      function pump() {
        return reader.read().then(function (part) {
          if (part.done) {
            const all = new Uint8Array(got);
            let at = 0;
            for (const c of chunks) { all.set(c, at); at += c.length; }
            return all;
          }
          chunks.push(part.value);
          got += part.value.length;
          if (onProgress) onProgress(got);
          return pump();
        });
      }
      return pump();
    });
  }

  // The loading bar: the module and pack 0, the first download's bulk.
  const loaded = { wasm: 0, pack: 0 };
  function showLoading() {
    const bar = byId('loading-bar');
    const total = site.wasmBytes + site.firstPackBytes;
    if (bar) bar.style.width = Math.min(100, 100 * (loaded.wasm + loaded.pack) / Math.max(1, total)) + '%';
  }

  // Pack 0 and the index start at once, beside the module's own downloads.
  const firstDownload = fetch(base + 'assets.json').then(function (response) {
    if (!response.ok) throw new Error('assets.json: HTTP ' + response.status);
    return response.json();
  }).then(function (i) {
    index = i;
    for (const p of i.packs) packs.push(Object.assign({ state: 'waiting', got: 0 }, p));
    packs[0].state = 'fetching';
    return fetchBytes(base + packs[0].url, function (got) {
      packs[0].got = loaded.pack = got;
      showLoading();
    });
  });

  // The game's index of what is not in pack 0 (its format: platform/web/WebAssets.h).
  function laterIndex(i) {
    const lines = [];
    i.packs.forEach(function (pack, n) {
      if (n === 0) return;
      for (const [name, size, ihdr] of pack.files) lines.push([ihdr ? 'P' : 'F', n, size, ihdr || '-', name].join('\t'));
    });
    for (const [name, , size] of i.songs) lines.push(['S', -1, size, '-', name].join('\t'));
    for (const [list, n] of i.lists) lines.push(['L', n, 0, '-', list].join('\t'));
    return lines.join('\n') + '\n';
  }

  function mkdirs(path) {
    const parts = path.split('/').filter(Boolean);
    let at = '';
    for (const part of parts) {
      at += '/' + part;
      try { FS.mkdir(at); } catch (e) { /* there already */ }
    }
  }

  // Writes a pack's files under /assets and tells the game.
  function land(n, bytes) {
    const pack = packs[n];
    let at = 0;
    for (const [name, size] of pack.files) {
      const slash = name.lastIndexOf('/');
      if (slash > 0) mkdirs('/assets/' + name.slice(0, slash));
      FS.writeFile('/assets/' + name, bytes.subarray(at, at + size));
      at += size;
    }
    pack.state = 'landed';
    pack.got = pack.bytes;
    if (n > 0) {
      Module._vel_pack_landed(n);
      console.log('web: pack ' + n + ' (' + pack.name + ') landed');
    }
  }

  function fetchPack(n) {
    const pack = packs[n];
    pack.state = 'fetching';
    fetchBytes(base + pack.url, function (got) { pack.got = got; showHold(); }).then(function (bytes) {
      land(n, bytes);
      showHold();
      next();
    }, function (err) {
      pack.state = 'waiting';
      pack.got = 0;
      console.warn('web: pack ' + n + ' (' + pack.name + ') could not be downloaded: ' + err.message + '; trying again');
      setTimeout(next, 2000);
    });
  }

  // One download at a time, the ones asked for first; a pack a held scene waits for starts at
  // once beside the one on its way.
  function next() {
    for (const n of held) if (packs[n] && packs[n].state === 'waiting') fetchPack(n);
    if (!started) return;
    if (packs.some(function (p) { return p.state === 'fetching'; })) return;
    const waiting = first.concat(packs.map(function (p, n) { return n; }))
      .filter(function (n) { return packs[n] && packs[n].state === 'waiting'; });
    if (waiting.length) {
      fetchPack(waiting[0]);
      return;
    }
    if (!allLanded) {
      allLanded = true;
      console.log('web: every pack landed');
      registerWorker();
      if (servedByWorker) keepSongs();
    }
  }

  // --- The hold indicator -------------------------------------------------------------------
  function showHold() {
    const box = byId('hold');
    if (!held.length) {
      box.hidden = true;
      return;
    }
    let got = 0, total = 0;
    for (const n of held) {
      got += packs[n] ? Math.min(packs[n].got, packs[n].bytes) : 0;
      total += packs[n] ? packs[n].bytes : 0;
    }
    const percent = Math.round(100 * got / Math.max(1, total));
    byId('hold-bar').style.width = percent + '%';
    box.setAttribute('aria-valuenow', String(percent));
    box.hidden = false;
  }

  // --- Songs --------------------------------------------------------------------------------
  function fetchSong(name) {
    const entry = index && index.songs.find(function (s) { return s[0] === name; });
    if (!entry) {
      Module.ccall('vel_song_failed', null, ['string'], [name]);
      return;
    }
    const url = base + entry[1];
    fetch(url).then(function (response) {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      // Kept with this version of the site, for offline play, whoever fetched it.
      if (globalThis.caches) {
        const copy = response.clone();
        caches.open(CACHE).then(function (c) { return c.put(url, copy); }).catch(function () {});
      }
      return response.arrayBuffer();
    }).then(function (bytes) {
      const slash = name.lastIndexOf('/');
      if (slash > 0) mkdirs('/assets/' + name.slice(0, slash));
      FS.writeFile('/assets/' + name, new Uint8Array(bytes));
      Module.ccall('vel_song_landed', null, ['string'], [name]);
      console.log('web: song ' + name + ' landed');
    }).catch(function (err) {
      console.warn('web: song ' + name + ' could not be fetched: ' + err.message);
      Module.ccall('vel_song_failed', null, ['string'], [name]);
    });
  }

  // On a visit after the first (the site is kept already), the songs not played yet are kept too,
  // one after another once the packs are there, for offline play; not on a connection that asks
  // to save data.
  const servedByWorker = 'serviceWorker' in navigator && !!navigator.serviceWorker.controller;
  function keepSongs() {
    if (!globalThis.caches || !index || (navigator.connection && navigator.connection.saveData)) return;
    caches.open(CACHE).then(function (cache) {
      let kept = 0;
      return index.songs.reduce(function (before, song) {
        const url = base + song[1];
        return before.then(function () {
          return cache.match(url).then(function (hit) { return hit || cache.add(url); }).then(function () { ++kept; });
        });
      }, Promise.resolve()).then(function () {
        console.log('web: every song kept for offline play (' + kept + ')');
      });
    }).catch(function (err) { console.warn('web: songs not kept for offline play: ' + err.message); });
  }

  // --- The module ---------------------------------------------------------------------------
  const Module = globalThis.Module = {
    canvas: byId('canvas'),
    print: function (line) { console.log(line); },
    printErr: function (line) { (line.startsWith('E/') ? console.error : console.log)(line); },
    setStatus: function () {},
    // The module compiled as it streams in, its bytes counted for the loading bar on the way.
    instantiateWasm: function (imports, done) {
      fetch(base + 'index.wasm', { credentials: 'same-origin' }).then(function (response) {
        if (!response.ok) throw new Error('index.wasm: HTTP ' + response.status);
        if (!WebAssembly.instantiateStreaming || !response.body) {
          return response.arrayBuffer().then(function (bytes) {
            loaded.wasm = bytes.byteLength;
            showLoading();
            return WebAssembly.instantiate(bytes, imports);
          });
        }
        const [counted, compiled] = response.body.tee();
        const reader = counted.getReader();
        (function count() {
          reader.read().then(function (part) {
            if (part.done) return;
            loaded.wasm += part.value.length;
            showLoading();
            count();
          }, function () {});
        })();
        return WebAssembly.instantiateStreaming(
          new Response(compiled, { headers: { 'Content-Type': 'application/wasm' } }), imports);
      }).then(function (result) {
        done(result.instance, result.module);
      }, function (err) {
        byId('loading-text').textContent = 'The game could not be downloaded. Try again later.';
        console.error('velmorati: the game could not be loaded: ' + err.message);
      });
      return {};
    },
    preRun: [function () {
      FS.mkdir('/store');
      FS.mount(IDBFS, {}, '/store');
      addRunDependency('velmorati-store');
      FS.syncfs(true, function (err) {
        if (err) console.warn('velmorati: no saved store could be read: ' + err);
        removeRunDependency('velmorati-store');
      });
      addRunDependency('velmorati-assets');
      firstDownload.then(function (bytes) {
        FS.mkdir('/assets');
        FS.mkdir('/web');
        FS.writeFile('/web/later.tsv', laterIndex(index));
        land(0, bytes);
        removeRunDependency('velmorati-assets');
      }, function (err) {
        byId('loading-text').textContent = 'The game could not be downloaded. Try again later.';
        console.error('velmorati: the first download failed: ' + err.message);
      });
    }],
    onRuntimeInitialized: function () {
      ready = true;
      Module.setBool = function (key, value) { Module.ccall('vel_set_bool', null, ['string', 'number'], [key, value ? 1 : 0]); };
      Module.setFloat = function (key, value) { Module.ccall('vel_set_float', null, ['string', 'number'], [key, value]); };
      Module.flush = function () { return Module.ccall('vel_flush', 'number', [], []) !== 0; };
      Module.back = function () { Module.ccall('vel_back', null, [], []); };
      Module.frameReport = function () { return JSON.parse(Module.UTF8ToString(Module._vel_frame_report())); };
      followShape();
    },
    onFirstFrame: function () {
      for (const id of ['loading', 'loading-text']) if (byId(id)) byId(id).remove();
      started = true;
      next();
    },
    // Called by the game (platform/web/main.cpp).
    velWant: function (list, urgent) {
      const rest = first.filter(function (n) { return list.indexOf(n) < 0; });
      first.length = 0;
      first.push.apply(first, list.concat(rest));
      if (urgent) held = list.slice();
      showHold();
      next();
    },
    // A scene named in the address is built at launch: everything comes first.
    velWantAll: function () {
      started = true;
      next();
    },
    velHoldEnd: function () {
      held = [];
      showHold();
    },
    velFetchSong: fetchSong,
  };

  // --- Sound on the first gesture the browser accepts ---------------------------------------
  const GESTURES = ['touchend', 'pointerup', 'click', 'keydown'];
  function resumeSound() {
    const context = Module.SDL2 && Module.SDL2.audioContext;
    if (!context) return;  // SDL has not opened its sound yet: the next gesture
    if (context.state === 'running') {
      stopListening();
      return;
    }
    const resumed = context.resume();
    if (resumed && resumed.then) {
      resumed.then(function () {
        if (context.state === 'running' && !resumeSound.done) {
          resumeSound.done = true;
          stopListening();
          console.log('web: sound on');
        }
      }, function () {});
    }
  }
  function stopListening() {
    for (const type of GESTURES) window.removeEventListener(type, resumeSound, true);
  }
  for (const type of GESTURES) window.addEventListener(type, resumeSound, { capture: true, passive: true });

  // --- A phone: upright, full screen, landscape ---------------------------------------------
  // Held upright, the game keeps its last frame (SDL is not told of the new window shape, which
  // would clear the canvas while no frame is drawn), shown dimmed at its own shape under the
  // picture; turned back, SDL hears the size and the game comes back.
  const coarse = matchMedia('(pointer: coarse)');
  let away = false;
  // The last shape the game had (a page opened upright: the same screen turned).
  let sideways = { width: Math.max(innerWidth, innerHeight), height: Math.min(innerWidth, innerHeight) };
  function followShape(event) {
    const upright = coarse.matches && innerHeight > innerWidth;
    const canvas = byId('canvas');
    byId('turn').hidden = !upright;
    if (upright) {
      if (event && event.type === 'resize') event.stopImmediatePropagation();
      const height = innerWidth * sideways.height / sideways.width;
      canvas.style.width = innerWidth + 'px';
      canvas.style.height = height + 'px';
      canvas.style.top = ((innerHeight - height) / 2) + 'px';
    } else {
      sideways = { width: innerWidth, height: innerHeight };
      canvas.style.width = canvas.style.height = canvas.style.top = '';
    }
    if (upright !== away) console.log('web: ' + (upright ? 'held upright: the game waits' : 'turned sideways'));
    away = upright;
    if (ready) Module._vel_set_away(away ? 1 : 0);
  }
  // Before SDL's own listener (the module registers its later).
  window.addEventListener('resize', followShape, true);
  if (coarse.addEventListener) coarse.addEventListener('change', followShape);
  followShape();

  let fullscreenAsked = false;  // until the browser leaves full screen again
  function askFullscreen() {
    if (!coarse.matches || fullscreenAsked || document.fullscreenElement) return;
    if (matchMedia('(display-mode: fullscreen)').matches) return;  // installed: full screen already
    const page = document.documentElement;
    if (!page.requestFullscreen) return;
    fullscreenAsked = true;
    page.requestFullscreen({ navigationUI: 'hide' }).then(function () {
      console.log('web: full screen');
      // Escape stays the game's back key in full screen (Chromium; held down, it still leaves).
      if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(['Escape']).catch(function () {});
      if (screen.orientation && screen.orientation.lock) {
        return screen.orientation.lock('landscape').then(function () {
          console.log('web: landscape lock');
        }, function (e) { console.log('web: no landscape lock (' + e.name + ')'); });
      }
    }, function (e) { console.log('web: no full screen (' + e.name + ')'); });
  }
  window.addEventListener('touchend', askFullscreen, { capture: true, passive: true });
  document.addEventListener('fullscreenchange', function () {
    if (document.fullscreenElement) return;
    fullscreenAsked = false;
    if (document.hidden) return;  // gone to another app
    // The browser left full screen by itself: its back (a phone's back gesture) or Escape.
    console.log('web: full screen left: the back key');
    backKey();
  });

  // --- The back key -------------------------------------------------------------------------
  function backKey() {
    if (globalThis.velmoratiHost && velmoratiHost.onBack()) return;  // a host page on show takes it
    if (Module.back) Module.back();
  }
  // The page keeps one history entry of its own to go back from.
  history.pushState({ velmorati: true }, '');
  window.addEventListener('popstate', function () {
    history.pushState({ velmorati: true }, '');
    backKey();
  });
  // A hidden page gets no animation frames: one frame now lets the game hear it go to the
  // background (SDL has queued the event by then).
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) setTimeout(function () { if (ready) Module._vel_step_now(); }, 0);
  });

  // --- Offline ------------------------------------------------------------------------------
  // A first visit registers the worker once its own downloads are done: the worker then keeps
  // the site from the browser's cache rather than downloading it a second time. A page a worker
  // already serves registers at once (the browser looks for a new build meanwhile).
  function registerWorker() {
    if (!('serviceWorker' in navigator) || registerWorker.done) return;
    registerWorker.done = true;
    navigator.serviceWorker.register('sw.js').then(function (registration) {
      console.log('web: service worker registered (' + (registration.active ? 'active' : 'installing') + ')');
    }, function (err) { console.warn('web: no service worker: ' + err.message); });
  }
  if (servedByWorker) registerWorker();
})();
