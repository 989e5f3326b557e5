// The screen read aloud: a live region holds the screen's rows as text, and
// a screen reader reads each row as it changes. A row is given to it only
// once it has held still for a moment: during a sweep the frequency changes
// fifty times a second and the spinner turns, and speech over them would
// sound over the very tone being tested; the menu, the sweep's announcement,
// the result and the verdict hold still, and are read as they appear.
'use strict';

// How long a row must hold still to be read.
const kRowSettledMs = 400;

function startScreenText(region, readRows) {
  const shown = [];
  const pending = [];
  const since = [];
  for (let row = 0; row < 25; ++row) {
    shown.push(region.appendChild(document.createElement('div')));
    pending.push('');
    since.push(0);
  }
  let timer = 0;
  function settle() {
    timer = 0;
    const now = performance.now();
    let next = Infinity;
    for (let row = 0; row < 25; ++row) {
      if (shown[row].textContent === pending[row]) continue;
      if (now - since[row] >= kRowSettledMs) shown[row].textContent = pending[row];
      else next = Math.min(next, since[row] + kRowSettledMs - now);
    }
    if (next !== Infinity) timer = setTimeout(settle, next);
  }
  return {
    // The screen's rows first..last were drawn: they are looked at again.
    changed(first, last) {
      const rows = readRows(first, last);
      const now = performance.now();
      for (let row = first; row <= last; ++row) {
        const text = (rows[row - first] || '').trimEnd();
        if (text === pending[row]) continue;
        pending[row] = text;
        since[row] = now;
      }
      if (!timer) timer = setTimeout(settle, kRowSettledMs);
    },
  };
}
