// The site's service worker (platform/web/site.mjs writes this build's version and file list into
// it). Installed, it keeps every file of its build but the songs in a cache of that version;
// the songs are kept as they are first played, and by the page on a later visit. A new build is a new worker with a new cache:
// once no page of the old build is open it takes over and deletes the old caches. Every file of a
// build but the page lies under a folder named by the build's version, so a page asks only for
// files of its own build and never mixes two. The page itself comes from the network first, so a
// visit after a new build gets it, and from the cache when there is no network.
'use strict';
const VERSION = '{{VERSION}}';
const CACHE = 'velmorati-' + VERSION;
const FILES = {{FILES}};
// How long a page is waited for from the network before the kept one is served.
const PAGE_TIMEOUT_MS = 4000;

self.addEventListener('install', function (event) {
  // Mostly answered by the browser's own cache: the page registers this worker once its
  // downloads are done.
  event.waitUntil(caches.open(CACHE).then(function (cache) { return cache.addAll(FILES); }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (keys) {
    return Promise.all(keys.filter(function (key) {
      return key.startsWith('velmorati-') && key !== CACHE;
    }).map(function (key) { return caches.delete(key); }));
  }).then(function () { return self.clients.claim(); }));
});

function fromNetworkFirst(request) {
  return new Promise(function (resolve, reject) {
    const timer = setTimeout(function () { reject(new Error('timeout')); }, PAGE_TIMEOUT_MS);
    fetch(request).then(function (response) {
      clearTimeout(timer);
      resolve(response);
    }, function (err) {
      clearTimeout(timer);
      reject(err);
    });
  }).catch(function () {
    return caches.match('./', { cacheName: CACHE }).then(function (kept) {
      return kept || Response.error();
    });
  });
}

self.addEventListener('fetch', function (event) {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  if (request.mode === 'navigate') {
    event.respondWith(fromNetworkFirst(request));
    return;
  }
  // A file of any build kept here (the names tell builds apart), else the network; this build's
  // songs are kept as they come.
  event.respondWith(caches.match(request).then(function (kept) {
    if (kept) return kept;
    return fetch(request).then(function (response) {
      if (response.ok && url.pathname.includes('/v/' + VERSION + '/music/')) {
        const copy = response.clone();
        caches.open(CACHE).then(function (cache) { return cache.put(request, copy); });
      }
      return response;
    });
  }));
});
