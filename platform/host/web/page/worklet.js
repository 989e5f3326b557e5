// The page's sound card: the same synthesis as tonalux's sound card, the
// WebAssembly module speaker.wasm that the page posts, rendering one quantum
// at each process(), which never allocates.
'use strict';

const kQuantum = 128;
// A capture with a tone may run to this many times the frames asked for.
const kCaptureRoom = 4;

// Whether a capture holds its frames and, with a tone, the tone's end and
// the frames asked for after it.
const captureDone = capture =>
  capture.filled === capture.left.length ||
  (capture.filled >= capture.frames &&
   (capture.off === 0 || capture.start + capture.filled >= capture.off + capture.tail));

class Speaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.synth = null;
    this.memory = null;
    this.buffer = null;
    this.capture = null;
    this.quiet = false;
    this.leads = {count: 0, least: Infinity, most: -Infinity, sum: 0, late: 0};
    this.port.onmessage = event => this.message(event.data);
  }

  // Views on the module's buffers, made again only when its memory grew,
  // which happens only here, while tones are handed over.
  views() {
    if (this.buffer === this.memory.buffer) return;
    this.buffer = this.memory.buffer;
    this.left = new Float32Array(this.buffer, this.synth.tonalux_synth_left(), kQuantum);
    this.right = new Float32Array(this.buffer, this.synth.tonalux_synth_right(), kQuantum);
  }

  async init(data) {
    const module = await WebAssembly.compile(data.bytes);
    // The module asks little of its host: stubs, and an end for a fault.
    const imports = {};
    for (const wanted of WebAssembly.Module.imports(module)) {
      if (wanted.kind !== 'function') continue;
      imports[wanted.module] = imports[wanted.module] || {};
      imports[wanted.module][wanted.name] = wanted.name === 'proc_exit'
          ? code => { throw new Error('speaker.wasm ended with ' + code); }
          : () => 0;
    }
    const instance = await WebAssembly.instantiate(module, imports);
    this.synth = instance.exports;
    this.memory = instance.exports.memory;
    if (this.synth._initialize) this.synth._initialize();
    // The settings as the page's C++ wrote them (settings_words.h), read back there.
    new Float64Array(this.memory.buffer, this.synth.tonalux_synth_settings(), data.settings.length)
        .set(data.settings);
    this.synth.tonalux_synth_init(data.rate);
    this.views();
  }

  async message(data) {
    if (Array.isArray(data)) {
      if (!this.synth) return;
      if (data[0] < currentFrame && this.capture) this.capture.late += 1;
      // How far ahead of the rendering each tone arrives, for the figures.
      const lead = data[0] - currentFrame;
      const leads = this.leads;
      leads.count += 1;
      leads.least = Math.min(leads.least, lead);
      leads.most = Math.max(leads.most, lead);
      leads.sum += lead;
      if (lead < 0) leads.late += 1;
      // [sample, divisor], or with the tone's voice: ear, gain, right inverted.
      if (data.length === 5) this.synth.tonalux_synth_voiced_tone(...data);
      else this.synth.tonalux_synth_tone(data[0], data[1]);
      this.quiet = false;
      this.views();
    } else if (data.type === 'init') {
      try {
        await this.init(data);
        this.port.postMessage({type: 'ready'});
      } catch (error) {
        this.port.postMessage({type: 'failed', message: String(error)});
      }
    } else if (data.type === 'leads') {
      this.port.postMessage(Object.assign({type: 'leads'}, this.leads));
    } else if (data.type === 'collect') {
      // Sent from here, not from process(), which posts nothing.
      const capture = this.capture;
      if (!capture || !captureDone(capture)) {
        this.port.postMessage({type: 'collecting'});
        return;
      }
      this.capture = null;
      this.port.postMessage({type: 'captured', left: capture.left.slice(0, capture.filled),
                             right: capture.right.slice(0, capture.filled),
                             start: capture.start, late: capture.late,
                             on: capture.on, off: capture.off,
                             dropped: this.synth.tonalux_synth_dropped()});
    } else if (data.type === 'capture') {
      // With a tone, room for it however far this thread's clock has run
      // from the first frame captured (WebKit's, under load): the capture
      // ends `frames` in, or as far past the tone's end as was asked for.
      const room = data.tone ? data.frames * kCaptureRoom : data.frames;
      this.capture = {left: new Float32Array(room), right: new Float32Array(room),
                      frames: data.frames, tail: 0, filled: 0, start: 0, late: 0, on: 0, off: 0};
      // Placed from the frame the capture starts at, on this thread, where
      // process() runs: no lateness of the page's thread moves it.
      if (data.tone && this.synth) {
        const [divisor, lead, length] = data.tone;
        this.capture.on = currentFrame + lead;
        this.capture.off = this.capture.on + length;
        this.capture.tail = data.frames - lead - length;
        this.synth.tonalux_synth_tone(this.capture.on, divisor);
        this.synth.tonalux_synth_tone(this.capture.off, 0);
        this.quiet = false;
        this.views();
      }
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.synth) return true;
    // In silence with no tone pending the output stays as the browser gave
    // it, zeros, with no call into the module.
    if (!this.quiet) {
      this.quiet = this.synth.tonalux_synth_render(currentFrame) === 1;
      out[0].set(this.left);
      if (out.length > 1) out[1].set(this.right);
    }
    const capture = this.capture;
    if (capture) {
      if (capture.filled === 0) capture.start = currentFrame;
      const room =
          captureDone(capture) ? 0 : Math.min(kQuantum, capture.left.length - capture.filled);
      for (let i = 0; i < room; ++i) {
        capture.left[capture.filled + i] = this.left[i];
        capture.right[capture.filled + i] = this.right[i];
      }
      capture.filled += room;
    }
    return true;
  }
}

registerProcessor('tonalux-speaker', Speaker);
