// The check-up beside the screen: what the program's check-up
// (page_check_up.cpp) says and asks, shown here, and its answers, by key,
// button or tap, handed back with how long ago each was given. The steps,
// the tones and what the answers mean are the program's; this only shows.
'use strict';

const tonaluxCheckUp = (function () {
  const panel = document.getElementById('check-up-panel');
  const title = document.getElementById('check-up-title');
  const said = document.getElementById('check-up-said');
  const prompt = document.getElementById('check-up-prompt');
  const answers = document.getElementById('check-up-answers');
  const space = document.getElementById('check-up-space');
  const leave = document.getElementById('check-up-leave');
  const frame = document.getElementById('frame');
  // The paragraphs kept: the newest step's, and those just before.
  const kParagraphsShown = 3;
  const kLeaves = '\x1b';
  // The answers each question takes, as the program names them (check_up_panel.h);
  // Esc, which leaves, goes with every one.
  const kTakes = {
    'go-on': ' ', channel: 'lrbn', quietest: '123', listen: '', stopped: ' ', heard: ' ',
  };
  const kSpaceSays = {'go-on': 'Space: go on', stopped: 'Space: it stopped', heard: 'Space: heard'};
  // Each key, by its place (KeyboardEvent.code), to the answer it gives.
  const kKeys = {
    Space: ' ', KeyL: 'l', KeyR: 'r', KeyB: 'b', KeyN: 'n', Digit1: '1', Digit2: '2',
    Digit3: '3', Numpad1: '1', Numpad2: '2', Numpad3: '3', Escape: kLeaves,
  };
  let asked = null;  // the open question, null while none is (or a run is on)
  const taken = new Set();  // the keys whose down was taken, so is their up

  const buttons = () => [...answers.querySelectorAll('button')];
  // A button's answer: its data-key, 'esc' for Esc.
  const answerOf = button => button.dataset.key === 'esc' ? kLeaves : button.dataset.key;
  const takes = key => asked !== null && (key === kLeaves || kTakes[asked].includes(key));

  function give(key, timeStamp) {
    if (!takes(key) || !window.Module || !Module.calledRun) return;
    Module._tonalux_check_up_key(key.charCodeAt(0), Math.max(0, performance.now() - timeStamp));
  }

  // Keys anywhere on the page but where text is typed; Tab and Enter stay
  // the browser's, so the focus moves on and a focused button is pressed.
  window.addEventListener('keydown', event => {
    if (asked === null || event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.target.closest && event.target.closest('input[type=text], textarea')) return;
    const key = kKeys[event.code];
    if (key === undefined || !takes(key)) return;
    event.preventDefault();
    event.stopPropagation();
    taken.add(event.code);
    if (!event.repeat) give(key, event.timeStamp);
  }, true);
  window.addEventListener('keyup', event => {
    if (!taken.delete(event.code)) return;
    event.preventDefault();
    event.stopPropagation();
  }, true);

  // A finger or a mouse on a button answers as it lands, timed then; a
  // keyboard's Enter or a screen reader's activation comes as a click alone.
  for (const button of buttons()) {
    button.addEventListener('pointerdown', event => {
      if (event.button !== 0) return;
      event.preventDefault();
      give(answerOf(button), event.timeStamp);
    });
    button.addEventListener('click', event => {
      if (event.detail === 0) give(answerOf(button), event.timeStamp);
    });
  }

  // The focus on the first answer (the panel's title while there is none),
  // unless it is on a control still in sight; never left on Esc leave, where
  // an Enter meant for the next question would end the check-up.
  function focusAnswers() {
    const at = document.activeElement;
    const stays = at && at !== document.body && at !== frame && at !== title && at !== leave &&
        at.offsetParent !== null;
    if (stays) return;
    const first = buttons().find(b => !b.hidden && b !== leave) || title;
    first.focus({preventScroll: true});
  }

  function show(shown) {
    asked = null;
    taken.clear();
    panel.hidden = answers.hidden = !shown;
    document.body.classList.toggle('checking-up', shown);
    document.body.classList.remove('check-up-run');
    prompt.textContent = '';
    if (shown) {
      said.textContent = '';
      title.focus({preventScroll: true});
    } else {
      frame.focus({preventScroll: true});
    }
  }

  // The program's lines are broken for an 80-column terminal: here they
  // flow to the panel's width, but for a sentence's end and a line of its
  // own (an ear's result, an indented note).
  function flowed(text) {
    const lines = text.replace(/\n$/, '').split('\n');
    let joined = lines[0];
    for (const line of lines.slice(1)) {
      const own = /[.?!]$/.test(joined) || /^(\s|(left|right|both): )/.test(line);
      joined += (own ? '\n' : ' ') + line;
    }
    return joined;
  }

  function say(text) {
    const paragraph = document.createElement('p');
    paragraph.textContent = flowed(text);
    said.append(paragraph);
    while (said.children.length > kParagraphsShown) said.firstElementChild.remove();
    // The newest in sight, where the older do not leave it room.
    said.scrollTop = said.scrollHeight;
  }

  function ask(name, text) {
    const run = name === 'nothing';
    asked = run ? null : name;
    prompt.textContent = text;
    document.body.classList.toggle('check-up-run', run);
    if (run) {
      // The program's own screen and keys for its run.
      frame.focus({preventScroll: true});
      return;
    }
    space.textContent = kSpaceSays[name] || '';
    for (const button of buttons()) {
      const key = answerOf(button);
      button.hidden = key !== kLeaves && !kTakes[name].includes(key);
    }
    focusAnswers();
  }

  return {show, say, ask, asked: () => asked};
})();
