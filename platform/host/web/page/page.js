// The page around the program: the canvas, the line under it, the keys, the
// page's visibility and the sound, for the C++ of tonalux.js (page_bridge.cpp).
'use strict';

// setTimeout takes a signed 32-bit count of milliseconds.
const kLongestTimerMs = 0x7FFFFFFF;
// A whole count of them, rounded up: setTimeout drops a fraction (its
// argument is a WebIDL long), so a wait of 19.9 ms would end 0.9 ms early
// and the program would wait again, and again, in waits of 0 ms until due:
// hundreds of wakes a second where a sweep needs fifty.
const timerMs = ms => Math.ceil(ms);
// How long the sound output may take to start before the page says there is none.
const kSoundStartMs = 5000;

var Module = (function () {
  const canvas = document.getElementById('screen');
  // Opaque, and drawn past the compositor where the browser can: a sweep
  // changes the picture fifty times a second. Kept in memory, not on the GPU
  // (willReadFrequently): every change is put from memory, and WebKitGTK's
  // GPU canvas took 1.3 cores more for it during a sweep.
  const context2d = canvas.getContext('2d',
      {alpha: false, desynchronized: true, willReadFrequently: true});
  // The canvas has the size it takes on the screen in device pixels, and the
  // program's C++ scales the picture to it (page_canvas.cpp).
  let image = null;
  fitCanvas(canvas, (width, height) => {
    if (window.Module && Module.calledRun) Module._tonalux_canvas_size(width, height);
  });
  const line = document.getElementById('line');
  // Fetched at once, so the first key does not wait for it.
  const synthBytes = fetch('speaker.wasm').then(response => {
    if (!response.ok) throw new Error('speaker.wasm: ' + response.status);
    return response.arrayBuffer();
  });
  let audio = null;
  let soundMade = null;
  // From the first key until the sound has started.
  let opening = false;
  let startWanted = null;
  let waiting = null;
  const test = {ended: [], presents: 0, worklet: null};

  function wakeNow() {
    if (!waiting) return;
    const {resolve, timer} = waiting;
    waiting = null;
    clearTimeout(timer);
    resolve();
  }

  // A timer set from a timer's callback, five deep, waits at least 4 ms
  // (HTML's clamp): a 1 ms wait for the next frame would end 3 ms late and
  // push the program's next step back. The program goes on from a message
  // instead, so the timers it sets are never nested.
  const bounce = new MessageChannel();
  bounce.port1.onmessage = wakeNow;
  function bounceWake() { bounce.port2.postMessage(0); }

  // The sound is made ready as the page loads, its context suspended and
  // its worklet added: the key then only resumes it. Making a context is
  // the engine's own heavy work (WebKitGTK's main thread stopped for about
  // 100 ms at it), which a key's handler must not wait for.
  function prepareAudio() {
    if (!window.AudioContext || !window.AudioWorkletNode) {
      return Promise.reject(new Error('this browser has no AudioWorklet'));
    }
    const context = new AudioContext({latencyHint: 'interactive'});
    soundMade = context;
    const suspended = context.state === 'running' ? context.suspend() : Promise.resolve();
    return suspended.then(() => context.audioWorklet.addModule('worklet.js')).then(() => {
      const node = new AudioWorkletNode(context, 'tonalux-speaker',
          {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
      node.connect(context.destination);
      return {context, node};
    });
  }
  const prepared = prepareAudio();
  prepared.catch(() => {});  // said at the key, where it matters

  // At the key, in its handler: browsers start sound only after a gesture.
  // A finger's down is none yet: its lift resumes the sound (resumeSound).
  async function openAudio(settings) {
    // iOS Safari plays Web Audio through the ring/silent switch unless the
    // page asks for playback.
    if (navigator.audioSession) navigator.audioSession.type = 'playback';
    const resumed = soundMade ? soundMade.resume() : Promise.resolve();
    // A browser with no sound device may never start it (Firefox with no sound
    // server): the page says so and stops, as the other hosts do, rather than
    // run a hearing test that nobody hears.
    let timer = 0;
    const late = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error('the browser started no sound output in ' +
          kSoundStartMs / 1000 + ' s: is there a sound device? Reload the page to try again.')),
          kSoundStartMs);
    });
    try {
      return await Promise.race([connectAudio(settings, resumed), late]);
    } catch (error) {
      if (soundMade) soundMade.close().catch(() => {});
      throw error;
    } finally {
      clearTimeout(timer);
    }
  }

  async function connectAudio(settings, resumed) {
    const {context, node} = await prepared;
    let initialised = null;
    node.port.onmessage = event => {
      const data = event.data;
      if (data.type === 'ready' && initialised) initialised.resolve();
      else if (data.type === 'failed' && initialised) initialised.reject(new Error(data.message));
      else if (test.worklet) test.worklet(data);
    };
    const bytes = await synthBytes;
    // The synthesis set up again when the sound's settings change between
    // runs: the ear the next run plays to.
    const init = words => new Promise((resolve, reject) => {
      initialised = {resolve, reject};
      node.port.postMessage({type: 'init', bytes, rate: context.sampleRate, settings: words});
    });
    await init(settings);
    await resumed;
    keepSounding(context);
    return {context, node, init, settings};
  }

  // The context's clock and latency, read rarely and only here: in Firefox
  // each read of getOutputTimestamp() or outputLatency is a round trip to
  // the parent process's sound server, waited for on this thread, and one
  // can deadlock against PulseAudio's loop there. Read at most once a second
  // and again after the context stops or starts; in between, the last stamp
  // goes on by the page's clock, never behind the context's currentTime.
  const kClockReadMs = 1000;
  // A stamp the engine has not filled yet (just after a resume) is read
  // again soon, not at once.
  const kClockRetryMs = 100;
  const soundClock = {context: null, stamp: null, latency: 0, readMs: -Infinity};
  function readSoundClock(context) {
    const now = performance.now();
    if (soundClock.context !== context) {
      soundClock.context = context;
      soundClock.stamp = null;
      soundClock.readMs = -Infinity;
      context.addEventListener('statechange', () => { soundClock.readMs = -Infinity; });
    }
    if (context.state !== 'running') {
      // A stopped context's stamp does not go on with the page's clock.
      soundClock.stamp = null;
      return soundClock;
    }
    const due = soundClock.readMs + (soundClock.stamp ? kClockReadMs : kClockRetryMs);
    if (now < due) return soundClock;
    soundClock.readMs = now;
    soundClock.latency = (context.baseLatency || 0) + (context.outputLatency || 0);
    const stamp = context.getOutputTimestamp();
    if (!(stamp.performanceTime > 0)) {
      soundClock.stamp = null;
      return soundClock;
    }
    const playing = stamp.contextTime + (now - stamp.performanceTime) / 1000;
    // Firefox's timestamp is of the sample it renders, not the one it plays:
    // currentTime, where another's lies the latency behind it.
    const played = playing < context.currentTime - soundClock.latency / 2;
    soundClock.stamp = {contextTime: stamp.contextTime, performanceTime: stamp.performanceTime,
                        played};
    return soundClock;
  }

  // Once started, the sound is never suspended by the page: a suspension is
  // the browser's (iOS's audio session, interrupted by a call or another
  // app). It is resumed at once, and when that fails the line says so and
  // the next key or tap tries again.
  let interrupted = null;
  function keepSounding(context) {
    const again = () => {
      if (context.state === 'running' || context.state === 'closed') {
        if (interrupted) {
          line.textContent = interrupted.said;
          line.className = interrupted.kind;
          interrupted = null;
        }
        return;
      }
      if (!interrupted) interrupted = {said: line.textContent, kind: line.className};
      context.resume().catch(error => {
        line.textContent = 'tonalux: the sound stopped (' + (error.message || error) +
            '): press a key or tap the screen to go on.';
        line.className = 'refusal';
      });
    };
    context.addEventListener('statechange', again);
    resumeInterrupted = again;
  }
  let resumeInterrupted = () => {};

  // Between runs, the sound check and the check-up start the sound as a key
  // would, and the program plays their parts (page_sound_check.cpp,
  // page_check_up.cpp).
  const checkButton = document.getElementById('sound-check');
  const checkUpButton = document.getElementById('check-up');
  // What the start was for: a run (''), 'sound-check' or 'check-up'.
  let checking = '';
  checkButton.addEventListener('click', () => {
    if (startWanted) start('sound-check');
  });
  checkUpButton.addEventListener('click', () => {
    if (startWanted) start('check-up');
  });

  async function start(check = '') {
    pageBuild.begun = true;
    document.getElementById('turn').classList.add('said');
    checking = check;
    checkButton.disabled = checkUpButton.disabled = true;
    const wanted = startWanted;
    startWanted = null;
    clearTimeout(wanted.timer);
    try {
      opening = true;
      if (!audio) {
        audio = await openAudio(wanted.settings);
        // The program begins in a task of its own: what the browser did to
        // start the sound (WebKitGTK's resume took 20 ms in the key's
        // handler) and the program's first screen are two short waits for
        // the page, not one long one.
        await new Promise(resolve => setTimeout(resolve, 0));
      }
      wanted.resolve(audio.context.sampleRate);
    } catch (error) {
      line.textContent = 'tonalux: no sound: ' + error.message;
      line.className = 'refusal';
      wanted.resolve(0);
    }
  }

  // Each key with how long ago its event happened, so that the program
  // stamps it with the event's own time, not the time it was handed on.
  // `held`: Shift, Ctrl, Alt, Caps Lock and Num Lock, each 1 or 0.
  function giveKey(code, held, pressed, timeStamp) {
    Module.ccall('tonalux_key', null,
        ['string', 'number', 'number', 'number', 'number', 'number', 'number', 'number'],
        [code, ...held, pressed, Math.max(0, performance.now() - timeStamp)]);
  }
  const nothingHeld = [0, 0, 0, 0, 0];
  function sendKey(event, pressed) {
    giveKey(event.code, [+event.shiftKey, +event.ctrlKey, +event.altKey,
                         +event.getModifierState('CapsLock'), +event.getModifierState('NumLock')],
            pressed, event.timeStamp);
  }
  // A tap or a button: the key pressed and let go, nothing held.
  function press(code, timeStamp) {
    if (startWanted) {
      start();
      return;
    }
    if (!Module.calledRun) return;
    for (const pressed of [1, 0]) giveKey(code, nothingHeld, pressed, timeStamp);
  }
  function resumeSound() {
    if (audio) resumeInterrupted();
    else if (soundMade && opening && soundMade.state === 'suspended') soundMade.resume();
  }
  startTouch(canvas, document.getElementById('keys'), press, resumeSound);
  const rowsDecoder = new TextDecoder();
  const screenText = startScreenText(document.getElementById('screen-text'),
      // Called straight, not by ccall, which gives a promise while the program sleeps.
      (first, last) => {
        const at = Module._tonalux_shown_text(first, last);
        const bytes = Module.HEAPU8.subarray(at, Module.HEAPU8.indexOf(0, at));
        return rowsDecoder.decode(bytes).split('\n');
      });

  // The keys go to the PC while its screen has the focus (or nothing on the
  // page has it), Backspace and the function keys too, and none moves the
  // page; the key that starts a run is not passed on. Tab alone leaves the
  // screen for the page's own controls, and Shift+Tab comes back: the
  // program asks for no Tab of its own. Elsewhere, keys are the page's.
  const frame = document.getElementById('frame');
  const atScreen = event => event.target === frame || event.target === document.body;
  const leaves = event => event.code === 'Tab' && !event.ctrlKey && !event.altKey;
  // The keys the PC was told are down, let go when the screen loses the
  // focus: a Shift held for Shift+Tab would otherwise stay down in the PC.
  const down = new Set();
  document.addEventListener('keydown', event => {
    if (!atScreen(event) || leaves(event)) return;
    event.preventDefault();
    if (audio) resumeInterrupted();
    if (startWanted) {
      if (!event.repeat) start();
      return;
    }
    if (!Module.calledRun) return;
    down.add(event.code);
    sendKey(event, 1);
  });
  document.addEventListener('keyup', event => {
    if (!down.has(event.code)) return;
    event.preventDefault();
    down.delete(event.code);
    if (Module.calledRun) sendKey(event, 0);
  });
  frame.addEventListener('blur', () => {
    if (Module.calledRun) {
      for (const code of down) giveKey(code, nothingHeld, 0, performance.now());
    }
    down.clear();
  });
  // A click or a tap on the screen gives it the focus (touch.js takes the
  // pointer's down, and with it the browser's own focusing).
  frame.addEventListener('pointerdown', () => frame.focus({preventScroll: true}));
  frame.focus({preventScroll: true});
  document.addEventListener('visibilitychange', () => {
    if (Module.calledRun) Module._tonalux_visibility(document.hidden ? 1 : 0);
  });
  // Closed or reloaded: a check-up under way keeps what was done (localStorage,
  // at once: nothing after this event is sure to run).
  window.addEventListener('pagehide', () => {
    if (Module.calledRun) Module._tonalux_page_leaving();
  });

  // What the user listens with, and the ear they chose, kept in the browser
  // across reloads; the ear of the run shown beside the screen.
  const kSetupKey = 'tonalux.setup';
  const kEarKey = 'tonalux.ear';
  const kEarShown = {left: 'Left ear', right: 'Right ear', both: 'Both ears'};
  const setupInput = document.getElementById('setup-name');
  const earShown = document.getElementById('ear-shown');
  let running = false;
  function stored(key) {
    try { return localStorage.getItem(key) || ''; } catch (e) { return ''; }
  }
  function store(key, value) {
    try { localStorage.setItem(key, value); } catch (e) { /* private mode: for this visit */ }
  }
  function showEar(ear, when) {
    if (earShown && kEarShown[ear]) earShown.textContent = when + kEarShown[ear].toLowerCase();
  }
  if (setupInput) {
    setupInput.value = stored(kSetupKey);
    setupInput.addEventListener('change', () => store(kSetupKey, setupInput.value.trim()));
  }
  document.addEventListener('change', event => {
    if (event.target.name !== 'ear') return;
    store(kEarKey, event.target.value);
    if (!running) showEar(event.target.value, 'Next run: ');
  });
  // The browser as it names itself: its product and version in the user agent.
  function browser() {
    const agent = navigator.userAgent;
    const named = [['Firefox', /Firefox\/([\d.]+)/], ['Edge', /Edg\/([\d.]+)/],
                   ['Chrome', /(?:Headless)?Chrom(?:e|ium)\/([\d.]+)/],
                   ['Safari', /Version\/([\d.]+).*Safari\//]];
    for (const [name, pattern] of named) {
      const found = agent.match(pattern);
      if (found) return [name, found[1]];
    }
    return ['', ''];
  }

  const page = {
    // The frame's changed part put on the canvas. The frame is the module's
    // (page_canvas.cpp): an image on its memory, made again only when the
    // canvas or the memory changes, so that a frame copies and makes nothing.
    showPicture(at, width, height, left, top, dirtyWidth, dirtyHeight) {
      if (width !== canvas.width || height !== canvas.height) return;  // a size it no longer has
      const memory = Module.HEAPU8.buffer;
      if (!image || image.memory !== memory || image.at !== at || image.data.width !== width ||
          image.data.height !== height) {
        image = {memory, at,
                 data: new ImageData(new Uint8ClampedArray(memory, at, width * height * 4), width,
                                     height)};
      }
      context2d.putImageData(image.data, 0, 0, left, top, dirtyWidth, dirtyHeight);
      if (test.presents === 0) test.firstPictureMs = performance.now();
      test.presents += 1;
    },
    shownRowsChanged(first, last) { screenText.changed(first, last); },
    canvasSize() { return [canvas.width, canvas.height]; },
    showLine(text, refusal) {
      line.textContent = text;
      line.className = refusal ? 'refusal' : '';
    },
    // The key that starts a run, or -1 after `ms` with none (negative: no limit).
    awaitStart(settings, ms) {
      running = false;
      checkButton.disabled = checkUpButton.disabled = false;
      // Back from the check to the screen, where the line asks for a key.
      if (checking) frame.focus({preventScroll: true});
      checking = '';
      return new Promise(resolve => {
        const wanted = {settings, resolve, timer: 0};
        if (ms >= 0 && ms <= kLongestTimerMs) {
          wanted.timer = setTimeout(() => {
            if (startWanted !== wanted) return;
            startWanted = null;
            resolve(-1);
          }, timerMs(ms));
        }
        startWanted = wanted;
      });
    },
    awaitEvent(ms) {
      return new Promise(resolve => {
        const timer = ms >= 0 && ms <= kLongestTimerMs ? setTimeout(bounceWake, timerMs(ms)) : 0;
        waiting = {resolve, timer};
      });
    },
    wake: wakeNow,
    // Where the worklet renders now: the sample the device plays at this
    // moment, from the context's last timestamp, plus what lies between.
    audioNow() {
      const context = audio.context;
      const {stamp, latency} = readSoundClock(context);
      if (!stamp) return context.currentTime;
      const playing = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
      // Never more than the latency past what the worklet has rendered: a
      // stalled output does not run the old stamp on until its next read.
      return Math.min(Math.max(stamp.played ? playing + latency : playing, context.currentTime),
                      context.currentTime + latency);
    },
    contextLatency() { return readSoundClock(audio.context).latency; },
    // With a voice (ear, gain, right inverted) after them, for a tone of its own.
    postTone(sample, divisor, ...voice) { audio.node.port.postMessage([sample, divisor, ...voice]); },
    runEnded(code) {
      running = false;
      test.ended.push(code);
    },
    // The history view (history.js): the run's record to keep, and the ear
    // it offers for the next run, set in the sound before that run begins.
    keepRecord(line) {
      if (window.tonaluxHistory) tonaluxHistory.keep(line);
    },
    // The address's ear, or else the one chosen on an earlier visit.
    offerEar(name) {
      const kept = stored(kEarKey);
      const ear = !new URLSearchParams(location.search).has('ear') && kEarShown[kept] ? kept : name;
      if (window.tonaluxHistory) tonaluxHistory.chooseEar(ear);
      showEar(ear, 'Next run: ');
    },
    chosenEar() {
      const ear = window.tonaluxHistory ? tonaluxHistory.chosenEar() || '' : '';
      running = true;
      showEar(ear, 'This run: ');
      return ear;
    },
    // Text the record takes from the page.
    text(what) {
      if (what === 'setup') return setupInput ? setupInput.value.trim() : '';
      if (what === 'browser') return browser()[0];
      if (what === 'browser-version') return browser()[1];
      return '';
    },
    async setSound(words) {
      if (!audio || words.every((word, i) => Object.is(word, audio.settings[i]))) return;
      await audio.init(words);
      audio.settings = words;
    },
    hidden() { return document.hidden; },
    startChecksSound() { return checking === 'sound-check'; },
    startChecksUp() { return checking === 'check-up'; },
  };

  // For the tests: what the program's video memory holds, the picture the
  // canvas is scaled from, the worklet's output and the sound's latency.
  test.cells = () => {
    const at = Module._tonalux_cells();
    return Array.from(new Uint16Array(Module.HEAPU8.buffer, at, 80 * 25));
  };
  test.canvas = () => {
    const at = Module._tonalux_picture();
    const bytes = Module.HEAPU8.subarray(at, at + 720 * 400 * 4);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  test.context = () => audio && audio.context;
  test.latency = () => audio && {base: audio.context.baseLatency,
                                  output: audio.context.outputLatency,
                                  rate: audio.context.sampleRate};
  // The next `frames` frames the worklet renders, as base64 of float32 left
  // then right. `tone`, if given, [divisor, lead, length] in frames, is a tone
  // the worklet places itself from the capture's first frame: however late
  // this thread hears of the capture (WebKit's, under load), the tone lies
  // where it was put inside it.
  test.capture = (frames, tone) => new Promise(resolve => {
    test.worklet = data => {
      if (data.type === 'collecting') {
        setTimeout(() => audio.node.port.postMessage({type: 'collect'}), 50);
        return;
      }
      if (data.type !== 'captured') return;
      test.worklet = null;
      const floats = new Uint8Array(data.left.byteLength * 2);
      floats.set(new Uint8Array(data.left.buffer, data.left.byteOffset, data.left.byteLength), 0);
      floats.set(new Uint8Array(data.right.buffer, data.right.byteOffset, data.right.byteLength),
                 data.left.byteLength);
      let text = '';
      for (let i = 0; i < floats.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, floats.subarray(i, i + 0x8000));
      }
      resolve({base64: text && btoa(text), start: data.start, late: data.late,
               dropped: data.dropped, on: data.on, off: data.off});
    };
    audio.node.port.postMessage({type: 'capture', frames, tone});
    audio.node.port.postMessage({type: 'collect'});
  });
  // A tone of the timer's divisor straight to the worklet, past the program,
  // for `seconds` from a moment ahead, and the worklet's output meanwhile.
  test.tone = (divisor, seconds, total) => {
    const rate = audio.context.sampleRate;
    const tone = [divisor, Math.round(0.05 * rate), Math.round(seconds * rate)];
    return test.capture(Math.round(total * rate), tone)
        .then(result => Object.assign(result, {rate}));
  };
  test.shownCells = () => {
    const at = Module._tonalux_shown_cells();
    return Array.from(new Uint16Array(Module.HEAPU8.buffer, at, 80 * 25));
  };
  // Resolves once the predicate of the shown screen's rows holds. The rows
  // are read when a picture was shown since the last look, or every tenth
  // look: WebKitGTK's web process was seen to die (SIGILL) while a test read
  // them every 10 ms through a sweep, never when it only looked.
  test.until = predicate => new Promise(resolve => {
    let seen = -1;
    let looks = 0;
    const look = () => {
      looks += 1;
      if (test.presents === seen && looks % 10 !== 0) {
        setTimeout(look, 10);
        return;
      }
      seen = test.presents;
      const cells = test.shownCells();
      const rows = [];
      for (let row = 0; row < 25; ++row) {
        rows.push(String.fromCharCode(...cells.slice(row * 80, row * 80 + 80).map(c => c & 255)));
      }
      if (predicate(rows)) resolve(rows);
      else setTimeout(look, 10);
    };
    look();
  });
  // How far ahead of the worklet's rendering the tones arrived, in frames.
  test.leads = () => new Promise(resolve => {
    test.worklet = data => {
      if (data.type !== 'leads') return;
      test.worklet = null;
      resolve(data);
    };
    audio.node.port.postMessage({type: 'leads'});
  });
  // Errors that no handler caught, which the tests look for in every engine.
  test.errors = [];
  window.addEventListener('error', event => test.errors.push(String(event.message)));
  window.addEventListener('unhandledrejection',
      event => test.errors.push('unhandled: ' + String(event.reason)));
  window.tonaluxTest = test;

  // A page that cannot run says so in its line instead of loading for ever.
  const failed = what => {
    line.textContent = 'tonalux: the page could not start: ' + what;
    line.className = 'refusal';
  };
  window.addEventListener('error', event => {
    if (event.target && event.target.tagName === 'SCRIPT') failed(event.target.src + ' did not load');
  }, true);

  return {page, onAbort: what => failed(String(what).replace(/\. Build with.*$/, '')),
          print: text => console.log(text), printErr: text => console.error(text)};
})();
