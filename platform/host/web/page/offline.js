// Offline and installable: the service worker that keeps the page's files
// (sw.js) is registered where the browser has one and the page's address
// allows it (https, or this machine). A new build's worker, once it has kept
// its files, replaces the last build's only from a page that has begun
// nothing: that page loads again, whole, as the new build.
'use strict';

// Set by page.js at the first key: from then on the page keeps its build.
const pageBuild = {begun: false};

if ('serviceWorker' in navigator) {
  // Asked again each second while it waits: the page before a reload may
  // still be open when the worker is first asked.
  let asked = false;
  const offer = worker => {
    if (!worker || worker.state !== 'installed' || pageBuild.begun ||
        !navigator.serviceWorker.controller) return;
    asked = true;
    worker.postMessage('take over');
    setTimeout(() => offer(worker), 1000);
  };
  // Loaded again only when a new build's worker replaces the one that served
  // the page. On a first visit the page's own worker takes it (from none),
  // and a browser may tell of that worker as installed after it has: no
  // new build, nothing to load again.
  let servedBy = navigator.serviceWorker.controller;
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    const replaced = servedBy;
    servedBy = navigator.serviceWorker.controller;
    if (asked && replaced && !pageBuild.begun) location.reload();
  });
  navigator.serviceWorker.register('sw.js').then(registration => {
    offer(registration.waiting);
    registration.addEventListener('updatefound', () => {
      const worker = registration.installing;
      worker.addEventListener('statechange', () => {
        if (worker.state === 'installed') offer(worker);
      });
    });
  }).catch(error => {
    console.warn('tonalux: the page will not start offline: ' + error.message);
  });
}
