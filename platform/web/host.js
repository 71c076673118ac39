// The host of the web page: the game calls these four functions where the Android game calls
// its host activity, and the page answers the way that activity does, by writing store keys
// through the module (Module.setBool, Module.setFloat, Module.flush). What is here is a stand-in
// for a web ad SDK, as the desktop has one: a placeholder full-screen ad for 2 s, a 5 s rewarded
// video with a close button (run to its end, it writes the reward key; closed early, nothing),
// and a page of other apps with a close button. A real SDK replaces this file; no C++ changes.
//
// While a page is up it covers the game: touches are the page's, and Escape or the browser's
// back closes it (the full-screen ad cannot be closed early).
(function () {
  'use strict';
  const REWARD_KEY = 'AllowApplovin';
  const INTERSTITIAL_SECONDS = 2;
  const REWARDED_SECONDS = 5;
  let page = null;     // the element on show
  let kind = '';       // 'interstitial', 'rewarded' or 'more'
  let timer = 0;

  function cover(what, colour, title, note, closable) {
    close();
    kind = what;
    page = document.createElement('div');
    page.id = 'host-page';
    page.dataset.kind = what;
    page.style.cssText = 'position:fixed;inset:0;z-index:10;display:flex;flex-direction:column;' +
      'align-items:center;justify-content:center;font:bold 6vmin sans-serif;color:#fff;' +
      'touch-action:none;user-select:none;background:' + colour;
    const heading = document.createElement('div');
    heading.id = 'host-title';
    heading.textContent = title;
    page.appendChild(heading);
    if (note) {
      const small = document.createElement('div');
      small.style.cssText = 'font:3vmin sans-serif;margin-top:4vmin';
      small.textContent = note;
      page.appendChild(small);
    }
    if (closable) {
      const button = document.createElement('button');
      button.id = 'host-close';
      button.textContent = 'close';
      button.style.cssText = 'position:absolute;top:2.6vh;right:2vw;width:14vw;height:8vh;' +
        'font:bold 3.5vmin sans-serif;color:#fff;background:#aa1e28;border:0;border-radius:1vmin';
      button.addEventListener('click', function (e) { e.stopPropagation(); close(); });
      page.appendChild(button);
    }
    document.body.appendChild(page);
    // The finger that was on the game is cancelled, as when a device's ad activity comes up.
    if (globalThis.Module && Module._vel_cancel_touch) Module._vel_cancel_touch();
    console.log('host: ' + what + ' shown');
  }

  function close() {
    clearInterval(timer);
    timer = 0;
    if (page) {
      page.remove();
      console.log('host: ' + kind + ' closed');
    }
    page = null;
    kind = '';
  }

  function countdown(seconds, onTick, onEnd) {
    const started = performance.now();
    onTick(seconds);
    timer = setInterval(function () {
      const left = seconds - (performance.now() - started) / 1000;
      if (left <= 0) {
        const end = onEnd;
        close();
        end();
      } else {
        onTick(Math.ceil(left));
      }
    }, 100);
  }

  globalThis.velmoratiHost = {
    cacheInterstitial: function () {
      console.log('host: full-screen ad cached');
    },
    showInterstitial: function () {
      cover('interstitial', '#281446', 'full-screen ad', '', false);
      countdown(INTERSTITIAL_SECONDS, function () {}, function () {});
    },
    ApplovinInterstitial: function () {
      cover('rewarded', '#0a3c32', 'rewarded video', 'close or Escape ends it early (no reward)', true);
      const heading = page.querySelector('#host-title');
      countdown(REWARDED_SECONDS, function (left) {
        heading.textContent = 'rewarded video: ' + left;
      }, function () {
        Module.setBool(REWARD_KEY, true);
        Module.flush();
        console.log('host: reward granted');
      });
    },
    showMore: function () {
      cover('more', '#462d0a', 'more apps', 'close or Escape goes back to the game', true);
    },
    // The back key (Escape, the browser's back): true when a page on show took it.
    onBack: function () {
      if (!page) return false;
      if (kind !== 'interstitial') close();
      return true;
    },
    covering: function () { return page !== null; }
  };

  // Escape reaches the game through SDL's key listeners; while a page is up, keys are the
  // page's, and Escape's release closes it (as the desktop host does). Registered before the
  // module starts, so these capture listeners run first.
  window.addEventListener('keydown', function (e) {
    if (!page) return;
    e.stopImmediatePropagation();
    e.preventDefault();
  }, true);
  window.addEventListener('keyup', function (e) {
    if (!page) return;
    e.stopImmediatePropagation();
    e.preventDefault();
    if (e.key === 'Escape') globalThis.velmoratiHost.onBack();
  }, true);
})();
