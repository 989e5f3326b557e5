// Offline and installable: the service worker that keeps the page's files
// (sw.js) is registered where the browser has one and the page's address
// allows it (https, or this machine).
'use strict';

if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('sw.js').catch(error => {
    console.warn('tonalux: the page will not start offline: ' + error.message);
  });
}
