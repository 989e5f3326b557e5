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
  const kEars = ['left', 'right', 'both'];
  // Magenta, not green, for both: green and cyan are one grey when printed.
  const kEarColours = {left: '#55ffff', right: '#ff5555', both: '#ff55ff'};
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
    if (record.kind === 'check_up') return readCheckUp(record);
    // Other kinds of line share the file: a later version's, to be left.
    if ('kind' in record && record.kind !== 'run') return {blank: true};
    const time = timeOf(record.time);
    if (time === null) return {why: 'no time of the run'};
    if (!schemaRead(record)) return {why: 'not a schema this reads'};
    if ('ear' in record && !kEars.includes(record.ear)) {
      return {why: 'an ear that is not left, right or both'};
    }
    const run = {time, ear: record.ear || 'both', direction: null, hz: null,
                 setup: setupOf(record), doubt: null,
                 checkUp: isCheckUpId(record.check_up) ? record.check_up : ''};
    if (record.outcome === 'sweep') {
      if (!['rising', 'falling'].includes(record.direction) || !whole(record.result_hz) ||
          record.result_hz < 0 || record.result_hz > kHighestResultHz) {
        return {why: 'a sweep without its direction and result in Hz'};
      }
      run.direction = record.direction;
      run.hz = record.result_hz;
      run.doubt = doubtOf(record);
    }
    return {run, record};
  }

  const schemaRead = record => !('schema' in record) || (whole(record.schema) && record.schema >= 1);

  // A check-up's line, by the command line's rule (kept_runs.cpp): each
  // step's outcome and each ear's result, or why the line is damaged.
  const isCheckUpId = value => typeof value === 'string' && /^[0-9a-f]{16}$/.test(value);
  const kChannelOutcomes = ['right', 'swapped', 'mono', 'left_silent', 'right_silent', 'nothing',
                            'unclear'];
  const kMostCheckUpEars = 2, kMostCheckUpRuns = 5, kLongestReactionMs = 2000;
  const isNull = value => value === null || value === undefined;
  // '' for null (a step not finished), the name, or undefined for anything else.
  const nameOrNull = (value, names) =>
      isNull(value) ? '' : names.includes(value) ? value : undefined;
  // null, the number within its bounds, or undefined for anything else.
  const numberOrNull = (value, low, high) =>
      isNull(value) ? null
      : typeof value === 'number' && Number.isFinite(value) && value >= low && value <= high
          ? value : undefined;
  function readCheckUp(record) {
    const time = timeOf(record.time);
    if (time === null) return {why: 'no time of the check-up'};
    if (!schemaRead(record)) return {why: 'not a schema this reads'};
    if (!isCheckUpId(record.id)) return {why: 'a check-up without its id'};
    if (typeof record.complete !== 'boolean') {
      return {why: 'a check-up that does not say whether it is complete'};
    }
    const steps = {why: 'a check-up whose steps cannot be read'};
    const {channels, headphones, reaction} = record;
    if (![channels, headphones, reaction].every(isObject)) return steps;
    const channelOutcome = nameOrNull(channels.outcome, kChannelOutcomes);
    const headphonesOutcome = nameOrNull(headphones.outcome, ['pass', 'fail']);
    const right = numberOrNull(headphones.right, 0, 6);
    const reactionMs = numberOrNull(reaction.median_ms, 0, kLongestReactionMs);
    if ([channelOutcome, headphonesOutcome, right, reactionMs].includes(undefined) ||
        (right !== null && !Number.isInteger(right))) {
      return steps;
    }
    const earsDamaged = {why: 'a check-up whose ears cannot be read'};
    if (!Array.isArray(record.ears) || record.ears.length > kMostCheckUpEars) return earsDamaged;
    const ears = [];
    for (const each of record.ears) {
      if (!isObject(each) || !kEars.includes(each.ear) || !Array.isArray(each.runs) ||
          each.runs.length > kMostCheckUpRuns) {
        return earsDamaged;
      }
      const runs = each.runs.map(hz => numberOrNull(hz, 0, kHighestResultHz));
      const ear = {ear: each.ear, runs,
                   median: numberOrNull(each.median_hz, 0, kHighestResultHz),
                   range: numberOrNull(each.range_hz, 0, kHighestResultHz),
                   corrected: numberOrNull(each.corrected_hz, 0, kHighestResultHz),
                   grade: nameOrNull(each.grade, ['good', 'fair', 'poor']),
                   beyond: each.beyond_output === true};
      if (runs.some(hz => hz === null || hz === undefined) ||
          [ear.median, ear.range, ear.corrected, ear.grade].includes(undefined) ||
          !(isNull(each.beyond_output) || typeof each.beyond_output === 'boolean')) {
        return earsDamaged;
      }
      ears.push(ear);
    }
    const checkUp = {time, id: record.id, complete: record.complete, channels: channelOutcome,
                     headphones: headphonesOutcome, headphonesRight: right,
                     reactionMs: reactionMs === null ? null : Math.round(reactionMs), ears,
                     setup: {...setupOf({}), name: textOf(record, 'setup'),
                             page: record.host === 'page'}};
    return {checkUp, record};
  }

  // Whether a check-up's result may stand for its setup: finished, and
  // every ear it tested with a median.
  const wholeResult = c => c.complete && c.ears.length > 0 && c.ears.every(e => e.median !== null);
  const wholeHz = hz => Math.floor(hz + 0.5);

  const isObject = value => value !== null && typeof value === 'object' && !Array.isArray(value);
  const textOf = (object, name) => typeof object[name] === 'string' ? object[name] : '';

  // A volume as the record gives it: a number, or one a channel (averaged).
  function volumeOf(value) {
    if (typeof value === 'number') return value;
    if (!Array.isArray(value) || !value.length || value.some(v => typeof v !== 'number')) return null;
    return value.reduce((sum, v) => sum + v, 0) / value.length;
  }

  // What changes a result, as far as the record tells (schema 2 tells more).
  function setupOf(record) {
    const setup = {name: textOf(record, 'setup'), tone: textOf(record, 'tone'),
                   level: isObject(record.level) && typeof record.level.percent === 'number'
                       ? record.level.percent : null,
                   device: '', bus: '', form_factor: '', codec: '', volume: null,
                   page: record.host === 'page'};
    const output = isObject(record.output) ? record.output : null;
    if (output) {
      for (const field of ['device', 'bus', 'form_factor', 'codec']) setup[field] = textOf(output, field);
      const volume = output.volume_percent;
      if (isObject(volume)) {
        // What is heard goes with the product of the sink's and the stream's.
        const sink = volumeOf(volume.sink), stream = volumeOf(volume.stream);
        if (sink !== null) setup.volume = sink * (stream === null ? 100 : stream) / 100;
      }
    }
    return setup;
  }

  // Why a sweep's result says less than it seems; null for a plain one.
  // Schema 1's dropouts counted late buffers, heard or not: only schema 2's count.
  const kDoubts = {end: 'it played to the end, no key stopped it',
                   dropouts: 'the sound dropped out', merged: 'tones were merged',
                   beyond: 'beyond what the output plays'};
  function doubtOf(record) {
    const output = isObject(record.output) ? record.output : {};
    const positive = value => typeof value === 'number' && value > 0;
    const schema = whole(record.schema) ? record.schema : 1;
    if (record.stopped_by === 'end') return 'end';
    if (schema >= 2 && positive(output.dropouts)) return 'dropouts';
    if (positive(output.merged_events)) return 'merged';
    if (output.beyond_output === true) return 'beyond';
    return null;
  }

  // The record of a line, or null when it holds none.
  const recordOf = line => readLine(line).record || null;

  // In order of time, as the native history merges files.
  function ordered(lines) {
    const timeOfLine = line => (read => (read.run || read.checkUp).time)(readLine(line));
    return lines.map((line, index) => ({line, index, time: timeOfLine(line)}))
        .sort((a, b) => a.time - b.time || a.index - b.index)
        .map(entry => entry.line);
  }

  // ------------------------------------------------------------ the figures
  // The command line's own (history_summary.cpp): like is compared with like.

  const kRunsForSpread = 3;
  const kLeastSpreadHz = {rising: 25, falling: 3};
  const kVolumePoints = 2;
  const kBetter = {rising: 'higher is better', falling: 'lower is better'};

  // A test heard through a sound card; a record that does not say is taken as one.
  function heard(record) {
    const audio = textOf(record, 'audio');
    return record.host !== 'headless' && (audio === '' || audio === 'sound_card');
  }

  function medianOf(values) {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[middle]
                             : Math.floor((sorted[middle - 1] + sorted[middle] + 1) / 2);
  }

  function sameSetup(a, b) {
    if (a.level !== b.level || a.tone !== b.tone || a.name !== b.name) return false;
    if (a.name) return true;
    if (a.page !== b.page || a.device !== b.device || a.bus !== b.bus ||
        a.form_factor !== b.form_factor || a.codec !== b.codec) {
      return false;
    }
    if ((a.volume === null) !== (b.volume === null)) return false;
    return a.volume === null || Math.abs(a.volume - b.volume) <= kVolumePoints;
  }

  const percentText = value => `${Number(value.toPrecision(4))}%`;

  function describe(setup) {
    const levelAndTone = 'level ' + (setup.level === null ? '?' : percentText(setup.level)) + ', ' +
                         (setup.tone ? setup.tone + ' tone' : 'tone ?');
    const parts = [];
    if (setup.name) parts.push(`"${setup.name}"`);
    if (setup.page) parts.push('the page');
    if (setup.device) parts.push(setup.device);
    let kind = [setup.bus, setup.form_factor].filter(t => t).join(' ');
    if (setup.codec) kind += (kind ? ', ' : '') + setup.codec;
    if (kind) {
      if (setup.device) parts[parts.length - 1] += ` (${kind})`; else parts.push(kind);
    }
    if (setup.volume !== null) parts.push('volume ' + percentText(setup.volume));
    if (!setup.device && !kind && setup.volume === null) parts.push('its output not told');
    let short = setup.name || setup.form_factor || setup.device || (setup.page ? 'page' : 'native');
    if (!setup.name && setup.volume !== null) short += ' ' + percentText(setup.volume);
    return {short, description: levelAndTone + '; ' + parts.join(', ')};
  }

  // The setups; a series per ear, sweep and setup with its figures, of the
  // runs of their own; the check-ups apart, each with its runs, and per
  // setup the one whose result stands for it.
  function historyOf(entries) {
    const setups = [];
    const setupFor = setup => {
      let at = setups.findIndex(s => sameSetup(s.setup, setup));
      if (at < 0) {
        at = setups.length;
        setups.push({setup, ...describe(setup)});
        const same = setups.filter(s => s.short === setups[at].short).length;
        if (same > 1) setups[at].short += ' #' + same;
      }
      return at;
    };
    const heardEntries = entries.filter(e => heard(e.record));
    const allRuns = heardEntries.filter(e => e.run && e.run.direction)
        .map(e => ({...e.run, setupIndex: setupFor(e.run.setup)}));
    // A check-up met twice (one id) is taken once.
    const checkUps = [];
    for (const e of heardEntries.filter(e => e.checkUp)) {
      if (!checkUps.some(c => c.id === e.checkUp.id)) checkUps.push({...e.checkUp, runs: []});
    }
    checkUps.sort((a, b) => a.time - b.time);
    const runs = [];
    for (const run of allRuns) {
      const owner = run.checkUp && checkUps.find(c => c.id === run.checkUp);
      if (owner) owner.runs.push(run); else runs.push(run);
    }
    for (const c of checkUps) {
      c.setupIndex = c.runs.length ? c.runs[0].setupIndex : setupFor(c.setup);
    }
    const preferred = setups.map((setup, index) =>
        checkUps.filter(c => c.setupIndex === index && wholeResult(c)).pop() || null);
    const series = [];
    for (const direction of ['rising', 'falling']) {
      for (const ear of kEars) {
        setups.forEach((setup, index) => {
          const all = runs.filter(r => r.direction === direction && r.ear === ear &&
                                       r.setupIndex === index);
          if (!all.length) return;
          const counted = all.filter(r => !r.doubt);
          const hz = counted.map(r => r.hz);
          const s = {ear, direction, setup: index, runs: all, counted,
                     latest: hz.length ? hz[hz.length - 1] : null,
                     median: hz.length ? medianOf(hz.slice(-kMedianOfLast)) : null,
                     spread: null, change: null, real: false};
          if (hz.length >= kRunsForSpread) {
            // The first three and the last three, each about its own median.
            const deviations = [hz.slice(0, kRunsForSpread), hz.slice(-kRunsForSpread)].flatMap(
                three => three.map(v => Math.abs(v - medianOf(three))));
            s.spread = Math.max(kLeastSpreadHz[direction], medianOf(deviations));
          }
          if (hz.length > kRunsForSpread) {
            s.change = medianOf(hz.slice(-kRunsForSpread)) - medianOf(hz.slice(0, kRunsForSpread));
            s.real = Math.abs(s.change) > 2 * s.spread;
          }
          series.push(s);
        });
      }
    }
    return {setups, runs, series, checkUps, preferred};
  }

  const seriesOf = entries => historyOf(entries).series;

  function verdictOf(s) {
    let text;
    if (s.spread === null) {
      text = `The spread needs ${kRunsForSpread} runs that count`;
    } else if (s.change === null) {
      text = `A change needs a run beyond the first ${kRunsForSpread}`;
    } else {
      const signed = (s.change > 0 ? '+' : '') + s.change + ' Hz';
      const better = (s.change > 0) === (s.direction === 'rising');
      text = `The last three against the first three: ${signed}, ` +
             (s.real ? `beyond twice the spread: ${better ? 'better' : 'worse'}`
                     : 'within the usual spread');
    }
    return `${text} (${kBetter[s.direction]}).`;
  }

  // Times in local time: the coarsest form under which the labels differ.
  const pad = n => String(n).padStart(2, '0');
  const dateText = ms => {
    const d = new Date(ms);
    return `${String(d.getFullYear()).padStart(4, '0')}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  };
  const clockText = ms => `${pad(new Date(ms).getHours())}:${pad(new Date(ms).getMinutes())}`;
  const secondsText = ms => `${clockText(ms)}:${pad(new Date(ms).getSeconds())}`;
  function labelsOf(times) {
    const forms = [dateText, ms => `${dateText(ms)} ${clockText(ms)}`,
                   ms => `${dateText(ms)} ${secondsText(ms)}`];
    for (const form of forms) {
      const texts = times.map(form);
      if (new Set(texts).size === texts.length) return texts;
    }
    return times.map(forms[2]);
  }
  function offsetText(ms) {
    const minutes = -new Date(ms).getTimezoneOffset();
    const sign = minutes < 0 ? '-' : '+';
    return `${sign}${pad(Math.floor(Math.abs(minutes) / 60))}:${pad(Math.abs(minutes) % 60)}`;
  }

  // ------------------------------------------------------------ the view

  function cell(row, text, header) {
    const element = document.createElement(header ? 'th' : 'td');
    element.textContent = text;
    row.appendChild(element);
    return element;
  }

  // A check-up's words, the command line's (history_check_ups.cpp).
  const kChannelWords = {left_silent: 'the left ear heard nothing',
                         right_silent: 'the right ear heard nothing', nothing: 'nothing heard'};
  function stepsText(c) {
    const headphones = !c.headphones ? 'not finished'
        : c.headphones + (c.headphonesRight === null ? '' : ` (${c.headphonesRight} of 6)`);
    return `channels ${c.channels ? kChannelWords[c.channels] || c.channels : 'not finished'}, ` +
           `headphones ${headphones}, reaction ` +
           (c.reactionMs === null ? 'not measured' : c.reactionMs + ' ms');
  }
  const hzText = hz => hz === null ? '-' : wholeHz(hz) + ' Hz';
  function earResultText(ear) {
    if (ear.median === null) {
      return `${ear.ear} ${ear.runs.length} run${ear.runs.length === 1 ? '' : 's'}, no result`;
    }
    return `${ear.ear} ${hzText(ear.median)}` +
           (ear.range === null ? '' : `, range ${hzText(ear.range)}`) +
           (ear.corrected === null ? '' : `, corrected ${hzText(ear.corrected)}`) +
           (ear.grade ? `, grade ${ear.grade}` : ', not graded') +
           (ear.beyond ? ', beyond the output' : '');
  }
  const stateText = c => c.complete ? 'complete' : 'left part way';

  // Per setup with a whole check-up, the latest one's result, shown over its
  // single runs; every check-up listed with its steps, its ears and its runs.
  function showCheckUps(history) {
    checkUpResults.textContent = '';
    const shown = history.preferred.map((c, setup) => ({c, setup})).filter(p => p.c);
    checkUpResults.hidden = !shown.length;
    if (shown.length) {
      checkUpResults.createCaption().textContent =
          'Shown for its setup: its check-up';
      const head = checkUpResults.insertRow();
      for (const title of ['Setup', 'Ear', 'Check-up', 'Range', 'Corrected', 'Grade']) {
        cell(head, title, true);
      }
    }
    for (const {c, setup} of shown) {
      for (const ear of c.ears) {
        const row = checkUpResults.insertRow();
        row.className = 'check-up';
        row.dataset.checkUp = c.id;
        for (const text of [String(setup + 1), ear.ear, hzText(ear.median), hzText(ear.range),
                            hzText(ear.corrected), (ear.grade || '-') +
                            (ear.beyond ? ', beyond output' : '')]) {
          cell(row, text);
        }
      }
    }
    checkUpList.textContent = '';
    for (const c of history.checkUps) {
      const item = document.createElement('li');
      item.dataset.checkUp = c.id;
      item.dataset.state = wholeResult(c) ? 'whole' : c.complete ? 'complete' : 'part-way';
      const preferred = history.preferred[c.setupIndex] === c;
      const n = c.runs.length;
      item.textContent =
          `Check-up of ${dateText(c.time)} ${clockText(c.time)}, setup ${c.setupIndex + 1}, ` +
          `${stateText(c)}: ${stepsText(c)}` + c.ears.map(e => '; ' + earResultText(e)).join('') +
          (n ? `; its ${n} run${n === 1 ? '' : 's'} shown here, not alone` : '') +
          (preferred ? '. Shown as its setup\'s result.'
           : wholeResult(c) ? '. A later one is shown.' : '. Not taken as the result.');
      checkUpList.appendChild(item);
    }
  }

  // A row per ear, sweep and setup, its verdict on the spread under it; the
  // setups named under the table, and the runs that do not count with why.
  function showSummary(history) {
    showCheckUps(history);
    summary.textContent = '';
    if (history.checkUps.length) summary.createCaption().textContent = 'Single runs';
    const head = summary.insertRow();
    for (const title of ['Setup', 'Ear', 'Sweep', 'Runs', 'Latest', 'Median of 5', 'Spread']) {
      cell(head, title, true);
    }
    for (const s of history.series) {
      const row = summary.insertRow();
      row.className = 'series';
      cell(row, String(s.setup + 1));
      cell(row, s.ear);
      cell(row, s.direction);
      cell(row, s.counted.length < s.runs.length ? `${s.counted.length} of ${s.runs.length}`
                                                 : String(s.runs.length));
      cell(row, s.latest === null ? '-' : s.latest + ' Hz');
      cell(row, s.median === null ? '-' : s.median + ' Hz');
      cell(row, s.spread === null ? '-' : s.spread + ' Hz');
      const verdict = summary.insertRow();
      verdict.className = 'verdict';
      cell(verdict, '');
      // In a block of its own, so that it wraps within the screen, not the table.
      const words = document.createElement('div');
      words.textContent = verdictOf(s);
      const spanning = cell(verdict, '');
      spanning.colSpan = 6;
      spanning.appendChild(words);
    }
    setupList.textContent = '';
    history.setups.forEach((setup, index) => {
      const item = document.createElement('li');
      item.textContent = `Setup ${index + 1}, ${setup.short}: ${setup.description}`;
      setupList.appendChild(item);
    });
    doubtList.textContent = '';
    for (const run of history.runs.filter(r => r.doubt)) {
      const item = document.createElement('li');
      item.textContent = `${dateText(run.time)} ${clockText(run.time)}, ${run.ear} ear, ` +
                         `${run.direction}, ${run.hz} Hz: not counted, ${kDoubts[run.doubt]}`;
      doubtList.appendChild(item);
    }
  }

  function svg(name, attributes, parent, text) {
    const element = document.createElementNS(kSvg, name);
    for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
    if (text !== undefined) element.textContent = text;
    parent.appendChild(element);
    return element;
  }

  // Each ear its own marker as well as its colour, told apart in grey; a run
  // that does not count, a cross.
  function marker(parent, x, y, ear, counted, colour) {
    const attributes = {fill: colour, stroke: colour, 'data-ear': ear, 'data-counted': counted};
    if (!counted) {
      return svg('path', {...attributes, d: `M${x - 4},${y - 4}L${x + 4},${y + 4}M${x - 4},` +
                                            `${y + 4}L${x + 4},${y - 4}`, 'stroke-width': 2}, parent);
    }
    if (ear === 'left') {
      return svg('circle', {...attributes, cx: x, cy: y, r: 4, fill: 'none', 'stroke-width': 2}, parent);
    }
    if (ear === 'right') {
      return svg('rect', {...attributes, x: x - 4, y: y - 4, width: 8, height: 8}, parent);
    }
    return svg('path', {...attributes, d: `M${x},${y - 5}L${x + 5},${y + 4}L${x - 5},${y + 4}Z`},
               parent);
  }

  // The rising and the falling sweep over one axis of time, drawn at the
  // width it is shown at, so that a label is 12 CSS pixels on a phone too.
  function showChart(history) {
    chart.textContent = '';
    // Measured at the width the page gives it, not the one drawn before.
    chart.style.maxWidth = '';
    const shown = chart.getBoundingClientRect().width;
    const width = Math.round(Math.min(720, Math.max(300, shown || 720)));
    const panel = 190, left = 56, right = 16;
    // A second row under the chart names the check-ups' frame.
    const legendRows = history.checkUps.length ? 2 : 1;
    chart.setAttribute('viewBox', `0 0 ${width} ${panel * 2 + 8 + 16 * legendRows}`);
    chart.style.maxWidth = width + 'px';
    const times = [...history.runs, ...history.checkUps].map(r => r.time);
    let first = Math.min(...times), last = Math.max(...times);
    if (!times.length) first = last = 0;
    if (first === last) { first -= 86400000; last += 86400000; }
    const margin = 16;
    const x = time => left + margin + (time - first) * (width - right - left - 2 * margin) /
                                                 (last - first);
    const ticks = width < 480 ? [first, last] : [first, (first + last) / 2, last];
    const labels = labelsOf(ticks);
    ['rising', 'falling'].forEach((direction, index) => {
      const top = index * panel;
      const shownSeries = history.series.filter(s => s.direction === direction);
      // A check-up's runs are rising sweeps: its ears are drawn with them.
      const checkUps = direction === 'rising'
          ? history.checkUps.filter(c => c.ears.some(e => e.median !== null)) : [];
      svg('text', {x: 4, y: top + 16, class: 'title'}, chart,
          direction === 'rising' ? 'Rising sweep: highest tone heard (Hz)'
                                 : 'Falling sweep: lowest tone heard (Hz)');
      const plotTop = top + 28, plotBottom = top + panel - 32;
      svg('line', {x1: left, y1: plotBottom, x2: width - right, y2: plotBottom, class: 'axis'}, chart);
      svg('line', {x1: left, y1: plotTop, x2: left, y2: plotBottom, class: 'axis'}, chart);
      ticks.forEach((time, at) => {
        const anchor = at === 0 ? 'start' : at === ticks.length - 1 ? 'end' : 'middle';
        svg('line', {x1: x(time), y1: plotBottom, x2: x(time), y2: plotBottom + 3, class: 'axis'},
            chart);
        svg('text', {x: x(time) + (anchor === 'start' ? -margin : anchor === 'end' ? margin : 0),
                     y: plotBottom + 18, class: 'label', 'text-anchor': anchor}, chart, labels[at]);
      });
      if (!shownSeries.length && !checkUps.length) {
        svg('text', {x: left + 16, y: (plotTop + plotBottom) / 2, class: 'label'}, chart, 'no runs');
        return;
      }
      // The scale is the counted runs'; one beyond it is drawn at its edge.
      const scaled = shownSeries.flatMap(s => s.counted.length ? s.counted : s.runs)
          .map(r => r.hz)
          .concat(checkUps.flatMap(c => c.ears.filter(e => e.median !== null)
                                           .flatMap(e => e.runs.map(wholeHz))));
      let low = Math.min(...scaled), high = Math.max(...scaled);
      if (low === high) { low = Math.max(0, low - 1); high += 1; }
      const y = hz => plotBottom - (Math.min(high, Math.max(low, hz)) - low) *
                                   (plotBottom - plotTop) / (high - low);
      for (const hz of [low, Math.round((low + high) / 2), high]) {
        svg('line', {x1: left, y1: y(hz), x2: width - right, y2: y(hz), class: 'grid'}, chart);
        svg('text', {x: left - 4, y: y(hz) + 4, class: 'label', 'text-anchor': 'end'}, chart, hz);
      }
      const setups = new Set(shownSeries.map(s => s.setup)).size > 1;
      for (const s of shownSeries) {
        const colour = kEarColours[s.ear];
        svg('polyline', {points: s.counted.map(r => `${x(r.time)},${y(r.hz)}`).join(' '),
                         fill: 'none', stroke: colour, 'stroke-width': 2, 'data-ear': s.ear,
                         'data-direction': direction, 'data-setup': s.setup + 1}, chart);
        for (const r of s.runs) marker(chart, x(r.time), y(r.hz), s.ear, !r.doubt, colour);
        if (setups && s.counted.length) {
          const end = s.counted[s.counted.length - 1];
          svg('text', {x: x(end.time) + 6, y: y(end.hz) - 6, class: 'label', fill: colour}, chart,
              String(s.setup + 1));
        }
      }
      // Each ear of a check-up: its runs' reach as a bar, its median as the
      // ear's marker in a yellow frame; grey, unframed, where it is no whole result.
      const kOffset = {left: -6, right: 6, both: 0};
      for (const c of checkUps) {
        const whole = wholeResult(c);
        for (const ear of c.ears.filter(e => e.median !== null)) {
          const at = x(c.time) + kOffset[ear.ear], colour = whole ? kEarColours[ear.ear] : '#aaa';
          const group = svg('g', {'data-check-up': c.id, 'data-ear': ear.ear,
                                  'data-whole': whole}, chart);
          if (ear.runs.length) {
            const hz = ear.runs.map(wholeHz);
            svg('line', {x1: at, x2: at, y1: y(Math.min(...hz)), y2: y(Math.max(...hz)),
                         stroke: colour, 'stroke-width': 1}, group);
          }
          const middle = y(wholeHz(ear.median));
          if (whole) svg('rect', {x: at - 7, y: middle - 7, width: 14, height: 14, class: 'frame'}, group);
          marker(group, at, middle, ear.ear, true, colour);
        }
      }
    });
    // The legend, under the chart: each ear's marker in its colour; the zone.
    let at = 4;
    const legendY = panel * 2 + 12;
    for (const ear of kEars) {
      marker(chart, at + 6, legendY - 4, ear, true, kEarColours[ear]);
      svg('text', {x: at + 16, y: legendY, class: 'label'}, chart, ear);
      at += 16 + ear.length * 8 + 12;
    }
    if (history.checkUps.length) {
      svg('rect', {x: 4, y: legendY + 16 - 11, width: 14, height: 14, class: 'frame'}, chart);
      svg('text', {x: 22, y: legendY + 16, class: 'label'}, chart,
          'check-up: its median and its runs\' reach');
    }
    svg('text', {x: width - right, y: legendY, class: 'label', 'text-anchor': 'end'}, chart,
        'times ' + offsetText(last));
  }

  function render() {
    const entries = storedLines().map(readLine).filter(e => e.record);
    const records = entries.filter(e => e.run);
    const history = historyOf(entries);
    lastHistory = history;
    showSummary(history);
    showChart(history);
    if (!storageWorks) {
      note.textContent = 'This browser keeps no records for this page.';
    } else if (!entries.length) {
      note.textContent = 'No runs kept yet: each run is kept here, in this browser only.';
    } else {
      const left = records.length - history.runs.length -
                   history.checkUps.reduce((n, c) => n + c.runs.length, 0);
      const checkUps = entries.length - records.length;
      note.textContent = records.length + (records.length === 1 ? ' run' : ' runs') +
          (checkUps ? ` and ${checkUps} check-up${checkUps === 1 ? '' : 's'}` : '') +
          ' kept in this browser' + (left ? ` (${left} without a heard result not charted)` : '') +
          '.';
    }
  }

  // The lists under the table, made here: the page's markup is the page's own.
  const checkUpResults = document.createElement('table');
  checkUpResults.id = 'history-check-up-results';
  summary.before(checkUpResults);
  const setupList = document.createElement('ul');
  setupList.id = 'history-setups';
  const checkUpList = document.createElement('ul');
  checkUpList.id = 'history-check-ups';
  const doubtList = document.createElement('ul');
  doubtList.id = 'history-not-counted';
  summary.after(setupList, checkUpList, doubtList);
  let lastHistory = null;
  // Drawn again at the width it is shown at: opened, turned, resized.
  view.addEventListener('toggle', () => { if (view.open && lastHistory) showChart(lastHistory); });
  window.addEventListener('resize', () => { if (view.open && lastHistory) showChart(lastHistory); });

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
      // Check-ups named apart from runs, where the file holds any.
      const checkUps = added.filter(line => stays.has(line) && readLine(line).checkUp).length;
      told = `Imported ${took === added.length
          ? countText(took - checkUps) +
            (checkUps ? ` and ${checkUps} check-up${checkUps === 1 ? '' : 's'}` : '')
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
