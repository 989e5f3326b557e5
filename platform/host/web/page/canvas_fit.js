// The canvas's own size kept at the device pixels it covers on the screen,
// so that the browser shows it pixel for pixel and scales nothing itself.
// Its frame takes the room the page gives; the canvas is a whole number of
// device pixels of it, since a box of 292.5 CSS pixels at 3 device pixels
// to each would be 877.5 of them, and starts on a device pixel: the browser
// resamples a canvas placed between them.
'use strict';

// Browsers lay pages out in 64ths of a CSS pixel: a length of device pixels
// is kept exactly only when it is a whole number of 64ths, so at 3 device
// pixels to the CSS pixel the canvas is a multiple of 3 of them.
function pixelStep(ratio) {
  for (let step = 1; step <= 64; ++step) {
    const sixtyFourths = step * 64 / ratio;
    if (Math.abs(sixtyFourths - Math.round(sixtyFourths)) < 1e-6) return step;
  }
  return 1;
}

function fitCanvas(canvas, onSize) {
  const frame = canvas.parentElement;
  const measure = () => {
    const box = frame.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const step = pixelStep(ratio);
    const width = Math.max(step, Math.floor((box.width * ratio + 0.01) / step) * step);
    const height = Math.max(step, Math.floor((box.height * ratio + 0.01) / step) * step);
    canvas.style.width = width / ratio + 'px';
    canvas.style.height = height / ratio + 'px';
    const onPixel = at => (Math.round(at * ratio) - at * ratio) / ratio + 'px';
    canvas.style.left = onPixel(box.left + window.scrollX);
    canvas.style.top = onPixel(box.top + window.scrollY);
    if (canvas.width === width && canvas.height === height) return;
    canvas.width = width;
    canvas.height = height;
    onSize(width, height);
  };
  measure();
  // A zoom changes the device pixels without a change of the frame's box:
  // the window's resize sees it.
  window.addEventListener('resize', measure);
  if (window.ResizeObserver) new ResizeObserver(measure).observe(frame);
}
