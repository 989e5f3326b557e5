// A phone in the hand: a tap on the screen is a key (Space), the buttons
// under it are the menu's keys, each on the pointer's down, when the finger
// lands, not at the click after it lifts. Browsers let a page start its
// sound at a finger's lift, not at its down: `lifted` is told of each.
'use strict';

function startTouch(screen, buttons, press, lifted) {
  document.addEventListener('pointerup', lifted);
  screen.addEventListener('pointerdown', event => {
    if (event.button !== 0) return;
    event.preventDefault();
    press('Space', event.timeStamp);
  });
  for (const button of buttons.querySelectorAll('button[data-code]')) {
    button.addEventListener('pointerdown', event => {
      if (event.button !== 0) return;
      // No focus taken and no click after: the key was given already.
      event.preventDefault();
      press(button.dataset.code, event.timeStamp);
    });
    // A keyboard's Enter or Space on a focused button, and a screen
    // reader's activation, come as a click with no pointer down before it.
    button.addEventListener('click', event => {
      if (event.detail === 0) press(button.dataset.code, event.timeStamp);
    });
  }
}
