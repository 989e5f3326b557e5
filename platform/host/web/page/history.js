// The page's kept runs: each run's record, the line of JSON every host writes,
// kept in the browser's localStorage; beside the test a summary per ear and
// sweep and a chart of the results over time, with export to a .jsonl file,
// import of one and clearing. Nothing leaves the browser. Also the ear the
// next run plays to.
'use strict';

// A property of the window, which page.js looks for.
window.tonaluxHistory = (function () {
  const kStorageKey = 'tonalux.results';
  // Bounds on what is kept and read: a record is a few hundred bytes.
  const kMostRecords = 5000;
  const kLongestLine = 64 * 1024;
  const kMostImportBytes = 16 * 1024 * 1024;
  const kMedianOfLast = 5;
  const kYearMs = 365 * 24 * 3600 * 1000;
  const kEars = ['left', 'right', 'both'];
  const kEarColours = {left: '#55ffff', right: '#ff5555', both: '#55ff55'};
  const kSvg = 'http://www.w3.org/2000/svg';

  const view = document.getElementById('history');
  const summary = document.getElementById('history-summary');
  const chart = document.getElementById('history-chart');
  const note = document.getElementById('history-note');

  // ------------------------------------------------------------ storage

  // Whether the browser lets the page read its storage at all; a store that
  // is refused (the quota) leaves what was kept, and says so where it happens.
  let storageWorks = true;
  function storedLines() {
    try {
      const text = localStorage.getItem(kStorageKey) || '';
      storageWorks = true;
      return text.split('\n').filter(line => line.length > 0);
    } catch (error) {
      storageWorks = false;
      return [];
    }
  }

  // Keeps exactly these lines, or nothing changes: false when the browser refused.
  function store(lines) {
    try {
      localStorage.setItem(kStorageKey, lines.length ? lines.join('\n') + '\n' : '');
      return true;
    } catch (error) {
      return false;
    }
  }

  // The one rule for a line, the command line's too (kept_runs.cpp): a run
  // ({run, record}), a blank line ({blank}) or why the line is damaged ({why}).
  const kHighestResultHz = 1000000;
  const whole = value => typeof value === 'number' && Number.isInteger(value);
  const kTime = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)Z$/;
  function timeOf(text) {
    const match = typeof text === 'string' && kTime.exec(text);
    if (!match) return null;
    const [year, month, day, hour, minute, second] = match.slice(1).map(Number);
    const days = new Date(Date.UTC(2000, month, 0)).getUTCDate();
    const inMonth = month === 2 ? (year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 29 : 28)
                                : days;
    if (month < 1 || month > 12 || day < 1 || day > inMonth || hour > 23 || minute > 59 ||
        second > 60) {
      return null;
    }
    // setUTCFullYear takes years below 100 as they are; a leap second is the
    // last of its minute.
    const date = new Date(0);
    date.setUTCFullYear(year, month - 1, day);
    date.setUTCHours(hour, minute, Math.min(second, 59), 0);
    return date.getTime();
  }

  function readLine(text) {
    const line = text.endsWith('\r') ? text.slice(0, -1) : text;
    if (/^[ \t]*$/.test(line)) return {blank: true};
    if (new TextEncoder().encode(line).length > kLongestLine) {
      return {why: `longer than ${kLongestLine / 1024} KiB`};
    }
    let record;
    try {
      record = JSON.parse(line);
    } catch (error) {
      return {why: 'not JSON (damaged or cut short)'};
    }
    if (!record || typeof record !== 'object' || Array.isArray(record)) return {why: 'not a record'};
    const time = timeOf(record.time);
    if (time === null) return {why: 'no time of the run'};
    if ('schema' in record && !(whole(record.schema) && record.schema >= 1)) {
      return {why: 'not a schema this reads'};
    }
    if ('ear' in record && !kEars.includes(record.ear)) {
      return {why: 'an ear that is not left, right or both'};
    }
    const run = {time, ear: record.ear || 'both', direction: null, hz: null};
    if (record.outcome === 'sweep') {
      if (!['rising', 'falling'].includes(record.direction) || !whole(record.result_hz) ||
          record.result_hz < 0 || record.result_hz > kHighestResultHz) {
        return {why: 'a sweep without its direction and result in Hz'};
      }
      run.direction = record.direction;
      run.hz = record.result_hz;
    }
    return {run, record};
  }

  // The record of a line, or null when it holds none.
  const recordOf = line => readLine(line).record || null;

  // In order of time, as the native history merges files.
  function ordered(lines) {
    return lines.map((line, index) => ({line, index, time: readLine(line).run.time}))
        .sort((a, b) => a.time - b.time || a.index - b.index)
        .map(entry => entry.line);
  }

  // ------------------------------------------------------------ the figures

  // A test heard through a sound card; a record that does not say is taken as one.
  function heard(record) {
    return record.host !== 'headless' && (record.audio === undefined || record.audio === 'sound_card');
  }

  function seriesOf(entries) {
    const all = [];
    for (const direction of ['rising', 'falling']) {
      for (const ear of kEars) {
        const runs = entries.filter(e => heard(e.record) && e.run.direction === direction &&
                                         e.run.ear === ear).map(e => e.run);
        if (!runs.length) continue;
        const latest = runs[runs.length - 1];
        const last = runs.slice(-kMedianOfLast).map(r => r.hz).sort((a, b) => a - b);
        const middle = Math.floor(last.length / 2);
        const median = last.length % 2 ? last[middle]
                                       : Math.floor((last[middle - 1] + last[middle] + 1) / 2);
        const since = runs.find(r => r !== latest && r.time >= latest.time - kYearMs);
        all.push({ear, direction, runs, latest: latest.hz, median,
                  change: since && since !== latest ? {hz: latest.hz - since.hz, time: since.time}
                                                    : null});
      }
    }
    return all;
  }

  const dateText = ms => new Date(ms).toISOString().slice(0, 10);
  const dateTimeText = ms => new Date(ms).toISOString().slice(0, 16).replace('T', ' ');

  // ------------------------------------------------------------ the view

  function cell(row, text, header) {
    const element = document.createElement(header ? 'th' : 'td');
    element.textContent = text;
    row.appendChild(element);
  }

  function showSummary(series) {
    summary.textContent = '';
    const head = summary.insertRow();
    for (const title of ['Ear', 'Sweep', 'Runs', 'Latest', 'Median of 5', 'Change in a year']) {
      cell(head, title, true);
    }
    for (const s of series) {
      const row = summary.insertRow();
      cell(row, s.ear);
      cell(row, s.direction);
      cell(row, String(s.runs.length));
      cell(row, s.latest + ' Hz');
      cell(row, s.median + ' Hz');
      cell(row, s.change ? (s.change.hz > 0 ? '+' : '') + s.change.hz + ' Hz since ' +
                           dateText(s.change.time) : '-');
    }
  }

  function svg(name, attributes, parent, text) {
    const element = document.createElementNS(kSvg, name);
    for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
    if (text !== undefined) element.textContent = text;
    parent.appendChild(element);
    return element;
  }

  // The rising and the falling sweep apart, a line per ear, dated axes.
  function showChart(series) {
    chart.textContent = '';
    const width = 720, panel = 180, left = 64, right = 16;
    chart.setAttribute('viewBox', `0 0 ${width} ${panel * 2}`);
    // The legend: a square of each ear's colour, top right.
    let legend = width - right;
    for (const ear of [...kEars].reverse()) {
      svg('text', {x: legend, y: 16, class: 'label', 'text-anchor': 'end'}, chart, ear);
      legend -= ear.length * 7 + 6;
      svg('rect', {x: legend - 9, y: 7, width: 9, height: 9, fill: kEarColours[ear]}, chart);
      legend -= 24;
    }
    ['rising', 'falling'].forEach((direction, index) => {
      const top = index * panel;
      const shown = series.filter(s => s.direction === direction);
      svg('text', {x: 8, y: top + 16, class: 'title'}, chart,
          direction === 'rising' ? 'Rising sweep: the highest tone heard (Hz)'
                                 : 'Falling sweep: the lowest tone heard (Hz)');
      const plotTop = top + 28, plotBottom = top + panel - 28;
      svg('line', {x1: left, y1: plotBottom, x2: width - right, y2: plotBottom, class: 'axis'}, chart);
      svg('line', {x1: left, y1: plotTop, x2: left, y2: plotBottom, class: 'axis'}, chart);
      if (!shown.length) {
        svg('text', {x: left + 16, y: (plotTop + plotBottom) / 2, class: 'label'}, chart, 'no runs');
        return;
      }
      const runs = shown.flatMap(s => s.runs);
      let low = Math.min(...runs.map(r => r.hz)), high = Math.max(...runs.map(r => r.hz));
      let first = Math.min(...runs.map(r => r.time)), last = Math.max(...runs.map(r => r.time));
      if (low === high) { low = Math.max(0, low - 1); high += 1; }
      if (first === last) { first -= 86400000; last += 86400000; }
      const margin = 16;
      const x = time => left + margin + (time - first) * (width - right - left - 2 * margin) /
                                                   (last - first);
      const y = hz => plotBottom - (hz - low) * (plotBottom - plotTop) / (high - low);
      for (const hz of [low, Math.round((low + high) / 2), high]) {
        svg('line', {x1: left, y1: y(hz), x2: width - right, y2: y(hz), class: 'grid'}, chart);
        svg('text', {x: left - 6, y: y(hz) + 4, class: 'label', 'text-anchor': 'end'}, chart, hz);
      }
      [[first, 'start'], [(first + last) / 2, 'middle'], [last, 'end']].forEach(([time, anchor]) => {
        svg('line', {x1: x(time), y1: plotBottom, x2: x(time), y2: plotBottom + 3, class: 'axis'},
            chart);
        svg('text', {x: x(time) + (anchor === 'start' ? -margin : anchor === 'end' ? margin : 0),
                     y: plotBottom + 16, class: 'label', 'text-anchor': anchor},
            chart, (last - first <= 2 * 86400000 ? dateTimeText : dateText)(time));
      });
      for (const s of shown) {
        const colour = kEarColours[s.ear];
        svg('polyline', {points: s.runs.map(r => `${x(r.time)},${y(r.hz)}`).join(' '),
                         fill: 'none', stroke: colour, 'stroke-width': 2, 'data-ear': s.ear,
                         'data-direction': direction}, chart);
        for (const r of s.runs) {
          svg('rect', {x: x(r.time) - 3, y: y(r.hz) - 3, width: 6, height: 6, fill: colour}, chart);
        }
      }
    });
  }

  function render() {
    const records = storedLines().map(readLine).filter(e => e.record);
    const series = seriesOf(records);
    showSummary(series);
    showChart(series);
    if (!storageWorks) {
      note.textContent = 'This browser keeps no records for this page.';
    } else if (!records.length) {
      note.textContent = 'No runs kept yet: each run is kept here, in this browser only.';
    } else {
      const left = records.length - series.reduce((sum, s) => sum + s.runs.length, 0);
      note.textContent = records.length + (records.length === 1 ? ' run' : ' runs') +
          ' kept in this browser' + (left ? ` (${left} without a heard result not charted)` : '') +
          '.';
    }
  }

  // ------------------------------------------------------------ actions

  function keep(text) {
    const line = text.replace(/\n$/, '');
    if (line.includes('\n') || recordOf(line) === null) return;
    const kept = storedLines();
    const all = [...kept, line];
    const lines = all.slice(-kMostRecords);
    const stored = store(lines);
    render();
    if (!stored) {
      note.textContent = 'This run could not be kept: the browser refused more storage for this ' +
          `page. The ${countText(kept.length)} kept before are as they were.`;
    } else if (lines.length < all.length) {
      note.textContent = `${countText(lines.length)} kept in this browser; the oldest ` +
          `${countText(all.length - lines.length)} let go (it keeps the newest ${kMostRecords}).`;
    }
  }

  const countText = n => n + (n === 1 ? ' run' : ' runs');

  function exportText() {
    const lines = storedLines();
    return lines.length ? lines.join('\n') + '\n' : '';
  }

  function exportFile() {
    const blob = new Blob([exportText()], {type: 'application/jsonl'});
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'tonalux-results.jsonl';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
  }

  // Adds the file's records that are not kept yet, the newest kMostRecords
  // of all kept; says how many it took, which it could not keep and which
  // lines it skipped.
  function importText(text) {
    const kept = storedLines();
    const known = new Set(kept);
    const skipped = [];
    const added = [];
    text.split('\n').forEach((raw, index) => {
      const line = raw.replace(/\r$/, '');
      const read = readLine(line);
      if (read.blank) return;
      if (!read.record) {
        skipped.push(index + 1);
        return;
      }
      if (known.has(line)) return;
      known.add(line);
      added.push(line);
    });
    const all = ordered([...kept, ...added]);
    const lines = all.slice(-kMostRecords);
    const stays = new Set(lines);
    const stored = store(lines);
    render();
    let told;
    if (!stored) {
      told = `Nothing imported: the browser refused more storage for this page. The ` +
             `${countText(kept.length)} kept before are as they were`;
    } else {
      const took = added.filter(line => stays.has(line)).length;
      const newLeft = added.length - took, oldLeft = kept.filter(line => !stays.has(line)).length;
      told = `Imported ${took === added.length ? countText(took)
                                               : `${took} of ${countText(added.length)}`}`;
      if (newLeft || oldLeft) {
        const parts = [];
        if (newLeft) parts.push(`${countText(newLeft)} of the file`);
        if (oldLeft) parts.push(`${countText(oldLeft)} kept before`);
        told += `; this browser keeps the newest ${kMostRecords}, so the oldest ` +
                parts.join(' and ') + ' let go';
      }
    }
    if (skipped.length) {
      told += `; skipped line${skipped.length === 1 ? '' : 's'} ` + skipped.slice(0, 10).join(', ') +
              (skipped.length > 10 ? ', ...' : '');
    }
    note.textContent = told + '.';
    return {added: stored ? added.filter(line => stays.has(line)).length : 0, skipped,
            stored};
  }

  function importFile(file) {
    if (file.size > kMostImportBytes) {
      note.textContent = 'That file is larger than a record file (16 MiB at most).';
      return Promise.resolve(null);
    }
    // Strict UTF-8: a file that is not is refused whole.
    return file.arrayBuffer().then(bytes => {
      let text;
      try {
        text = new TextDecoder('utf-8', {fatal: true}).decode(bytes);
      } catch (error) {
        note.textContent = 'That file is not UTF-8 text: nothing imported.';
        return null;
      }
      return importText(text);
    });
  }

  function clear() {
    store([]);
    render();
  }

  // ------------------------------------------------------------ the ear

  function chosenEar() {
    const checked = view.querySelector('input[name="ear"]:checked');
    return checked ? checked.value : null;
  }

  function chooseEar(ear) {
    const input = view.querySelector(`input[name="ear"][value="${ear}"]`);
    if (input) input.checked = true;
  }

  document.getElementById('history-export').addEventListener('click', exportFile);
  const picker = document.getElementById('history-import-file');
  document.getElementById('history-import').addEventListener('click', () => picker.click());
  picker.addEventListener('change', () => {
    if (picker.files.length) importFile(picker.files[0]).then(() => { picker.value = ''; });
  });
  document.getElementById('history-clear').addEventListener('click', () => {
    if (window.confirm('Forget every run this browser kept?')) clear();
  });
  render();

  return {keep, exportText, importText, importFile, clear, chosenEar, chooseEar, seriesOf,
          readLine, records: () => storedLines().map(recordOf).filter(r => r !== null)};
})();
