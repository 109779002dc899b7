// sw.js: the page's service worker: it keeps the page (its program inside) from
// the first visit, so that the game loads and plays without a network.
// - The page's own files (SHELL) are stored when the worker installs, in a cache
//   named after the build (BUILD: a hash of those files, written in at build
//   time), and answered from there: a new build brings a new worker, which
//   stores the new files and, once the page lets it take over, drops the old ones.
// - The pictures stay the server's: every request for one goes to the network,
//   as the page asks (conditional requests); only when the network cannot answer
//   does the worker answer with the copy the page stored ('hopswap-pictures',
//   see src/gfx/web/fetch.cpp).
const BUILD = '@BUILD@';
// (The program's script is written into index.html; its wasm is hopswap.wasm.)
const SHELL = @SHELL@;
const KEEP = 'hopswap-' + BUILD;
const PICTURES = 'hopswap-pictures';
const scope = self.registration.scope;
const shell = new Set(SHELL.map(f => new URL(f, scope).href));

self.addEventListener('install', e => {
  e.waitUntil(caches.open(KEEP).then(c =>
    c.addAll(SHELL.map(f => new Request(new URL(f, scope), {cache: 'reload'})))));
});

// Told by the page once this worker is installed.
self.addEventListener('message', e => {
  if (e.data === 'take over')
    self.skipWaiting();
});

self.addEventListener('activate', e => {
  e.waitUntil(caches.keys()
    .then(names => Promise.all(names.filter(n => n.startsWith('hopswap-') && n !== KEEP &&
                                                 n !== PICTURES).map(n => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', e => {
  const r = e.request;
  if (r.method !== 'GET')
    return;
  const url = new URL(r.url);
  url.search = url.hash = '';
  const key = url.href === scope ? scope + 'index.html' : url.href;
  if (shell.has(key)) {
    e.respondWith(caches.open(KEEP).then(c => c.match(key)).then(got => got || fetch(r)));
  } else if (r.destination === '' && r.mode !== 'navigate' && url.href.startsWith(scope)) {
    // The page's reads of picture files.
    e.respondWith(fetch(r).catch(err => caches.open(PICTURES)
      .then(c => c.match(r.url))
      .then(got => got || Promise.reject(err))));
  }
});
