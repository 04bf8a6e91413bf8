// The page: a thin shell around the program. Every figure, verdict, message
// and byte shown comes from a run of the program's own logic (worker.js runs
// it); this file only moves bytes in and out and draws what a run reports.
//
// Runs, with the program's own command line:
//   open        -V                  the table (JSON report) and the listing's
//                                   ratios, dates and times (its text)
//   Test all    -T[G...]            a verdict per entry
//   an entry    -Q -C[G...] NAME    its bytes, on standard output
//   Save all    [-G...]             every entry extracted into memory, zipped
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);

  // --- the worker ---------------------------------------------------------
  const worker = new Worker('worker.js');
  const pending = new Map();
  let nextId = 1;
  worker.onmessage = (event) => {
    const answer = event.data;
    const waiting = pending.get(answer.id);
    pending.delete(answer.id);
    if (answer.error) waiting.reject(new Error(answer.error));
    else waiting.resolve(answer);
  };
  function ask(request, transfer = []) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      worker.postMessage({ id, ...request }, transfer);
    });
  }
  const run = (args, files = false) => ask({ op: 'run', args, files });

  // --- texts ---------------------------------------------------------------
  const VERDICTS = {
    ok: 'Ok',
    crc: 'fails CRC check',
    'unknown-method': 'unknown method',
    'invalid-tree': 'invalid decode tree',
    'not-created': 'not created',
    kept: 'kept',
    skipped: 'skipped',
  };
  const STATUSES = {
    0: 'all well',
    1: 'an entry failed, or nothing was found',
    3: 'program file not found',
    5: 'damaged archive',
    7: 'disk full',
  };
  const statusText = (status) => `exit status ${status}` + (status in STATUSES ? ` (${STATUSES[status]})` : '');
  const plural = (n, word) => `${n} ${n === 1 ? word : word === 'entry' ? 'entries' : word + 's'}`;

  // The option argument with the password, if one is typed: -T becomes -TGpw.
  function option(letter) {
    const password = $('password').value;
    if (letter === '') return password ? ['-G' + password] : [];
    return ['-' + letter + (password ? 'G' + password : '')];
  }

  // --- the listing's own figures -------------------------------------------
  // The program's listing line (code page 437 shown as one character per
  // byte) has fixed columns: ratio, date and time are taken from it as the
  // program computed them. Line: name 13, size 11, method 8, packed 11, a
  // blank, ratio 3, a blank, date 10, time 10, CRC 6, then CR LF.
  const LINE = 76;
  const HEADING = '--------\t------\t ------    ------  -----    ----      ----    ---\r\n';
  function listingFigures(text, count) {
    const at = text.indexOf(HEADING);
    const rows = [];
    let totals = null;
    if (at < 0) return { rows, totals };
    const first = at + HEADING.length;
    for (let i = 0; i < count; ++i) {
      const line = text.slice(first + i * LINE, first + (i + 1) * LINE);
      if (!line.endsWith('\r\n')) break;
      rows.push({ ratio: line.slice(44, 47).trim(), date: line.slice(50, 58), time: line.slice(60, 68) });
    }
    const afterRows = first + count * LINE;
    const dashesEnd = text.indexOf('\r\n', afterRows);
    if (rows.length === count && text.startsWith('----', afterRows) && dashesEnd >= 0) {
      const line = text.slice(dashesEnd + 2, text.indexOf('\r\n', dashesEnd + 2));
      totals = { ratio: line.slice(44, 47).trim() };
    }
    return { rows, totals };
  }

  // --- state ---------------------------------------------------------------
  let opened = null; // {name, entries, rows (tr)}
  let viewing = null; // {entry, bytes}
  let busy = false;

  function setBusy(on) {
    busy = on;
    for (const id of ['test-all', 'save-all', 'save-one']) $(id).disabled = on;
    document.body.setAttribute('aria-busy', on ? 'true' : 'false');
  }

  function showRun(answer, summary) {
    $('status').textContent = summary ? `${summary} · ${statusText(answer.status)}` : statusText(answer.status);
    $('message').textContent = answer.report.message ? 'DUNAR: ' + answer.report.message : '';
    $('program-text').textContent = answer.text.replace(/\r\n?/g, '\n');
  }

  function cell(tr, text, className) {
    const td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    tr.appendChild(td);
    return td;
  }

  function drawTable(report, figures) {
    const body = document.querySelector('#entries tbody');
    const foot = document.querySelector('#entries tfoot');
    body.textContent = '';
    foot.textContent = '';
    const rows = [];
    let length = 0;
    let packed = 0;
    report.entries.forEach((entry, i) => {
      const fig = figures.rows[i] || { ratio: '', date: '', time: '' };
      const tr = document.createElement('tr');
      const name = document.createElement('td');
      name.className = 'name';
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = entry.name;
      button.title = 'Show ' + entry.name;
      name.appendChild(button);
      tr.appendChild(name);
      cell(tr, String(entry.length), 'num');
      cell(tr, entry.methodName);
      cell(tr, String(entry.packedSize), 'num');
      cell(tr, fig.ratio, 'num');
      cell(tr, fig.date, 'mono');
      cell(tr, fig.time, 'mono');
      cell(tr, entry.crc, 'mono');
      cell(tr, '', 'verdict');
      button.addEventListener('click', () => showEntry(i));
      tr.addEventListener('click', (event) => {
        if (event.target === tr || event.target.tagName === 'TD') showEntry(i);
      });
      rows.push(tr);
      body.appendChild(tr);
      length += entry.length;
      packed += entry.packedSize;
    });
    // Totals only where the program's listing has them: a run that ended
    // early (a damaged archive) never reached them.
    if (figures.totals) {
      const tr = document.createElement('tr');
      cell(tr, plural(report.entries.length, 'entry'));
      cell(tr, String(length), 'num');
      cell(tr, '');
      cell(tr, String(packed), 'num');
      cell(tr, figures.totals.ratio, 'num');
      for (let k = 0; k < 4; ++k) cell(tr, '');
      foot.appendChild(tr);
    }
    return rows;
  }

  function setVerdicts(report) {
    opened.rows.forEach((tr, i) => {
      const td = tr.querySelector('td.verdict');
      const entry = report.entries[i];
      const known = entry && entry.name === opened.entries[i].name && entry.verdict;
      td.textContent = known ? VERDICTS[entry.verdict] || entry.verdict : '';
      td.className = 'verdict' + (known ? (entry.verdict === 'ok' ? ' ok' : ' bad') : '');
    });
  }

  // --- opening ---------------------------------------------------------------
  async function openFile(file) {
    if (busy || !file) return;
    setBusy(true);
    closeView();
    try {
      const bytes = await file.arrayBuffer();
      await ask({ op: 'open', name: file.name, bytes }, [bytes]);
      const answer = await run(['-V']);
      const report = answer.report;
      const figures = listingFigures(answer.text, report.entries.length);
      opened = { name: file.name, entries: report.entries, rows: drawTable(report, figures) };
      $('file-name').textContent = file.name;
      $('comment').textContent = report.comment || '';
      $('archive').hidden = false;
      showRun(answer, plural(report.entries.length, 'entry'));
    } catch (e) {
      $('archive').hidden = false;
      $('message').textContent = 'The page failed: ' + e.message;
    } finally {
      setBusy(false);
    }
  }

  // --- testing -----------------------------------------------------------------
  async function testAll() {
    if (busy || !opened) return;
    setBusy(true);
    $('status').textContent = 'Testing…';
    try {
      const answer = await run(option('T'));
      setVerdicts(answer.report);
      const good = answer.report.entries.filter((e) => e.verdict === 'ok').length;
      const tested = answer.report.entries.length;
      showRun(answer, `tested ${plural(tested, 'entry')}: ${good} Ok, ${tested - good} failed`);
    } catch (e) {
      $('message').textContent = 'The page failed: ' + e.message;
    } finally {
      setBusy(false);
    }
  }

  // --- viewing -------------------------------------------------------------------
  // Text: no NUL and few other control bytes (tab, line ends, form feed,
  // Ctrl-Z and Esc are at home in a PC text file).
  function looksLikeText(bytes) {
    const sample = bytes.subarray(0, 65536);
    let odd = 0;
    for (const b of sample) {
      if (b === 0) return false;
      if (b < 0x20 && b !== 9 && b !== 10 && b !== 12 && b !== 13 && b !== 0x1a && b !== 0x1b) ++odd;
    }
    return odd * 100 <= sample.length;
  }

  const HEX_LIMIT = 1 << 20; // the hex view shows the first MB; Save gives all
  function hexView(bytes) {
    const lines = [];
    const shown = Math.min(bytes.length, HEX_LIMIT);
    for (let at = 0; at < shown; at += 16) {
      const row = bytes.subarray(at, Math.min(at + 16, shown));
      let hex = '';
      let chars = '';
      for (let k = 0; k < 16; ++k) {
        if (k < row.length) {
          hex += row[k].toString(16).toUpperCase().padStart(2, '0') + (k === 7 ? '  ' : ' ');
          chars += row[k] >= 0x20 && row[k] < 0x7f ? String.fromCharCode(row[k]) : '.';
        } else {
          hex += k === 7 ? '    ' : '   ';
        }
      }
      lines.push(at.toString(16).toUpperCase().padStart(8, '0') + '  ' + hex + ' ' + chars);
    }
    if (bytes.length > shown) lines.push(`… ${bytes.length - shown} more bytes: Save the entry to get them all`);
    return lines.join('\n');
  }

  async function showEntry(i) {
    if (busy || !opened) return;
    const entry = opened.entries[i];
    opened.rows.forEach((tr, k) => tr.classList.toggle('selected', k === i));
    $('viewer').hidden = false;
    $('view-name').textContent = entry.name;
    if (/[/\\:]/.test(entry.name)) {
      // Such a name would be read as a target directory, not as a name.
      viewing = null;
      $('view-note').textContent = 'this name cannot be selected on its own';
      $('view').textContent = '';
      return;
    }
    setBusy(true);
    $('view-note').textContent = 'decoding…';
    try {
      const answer = await run(['-Q', ...option('C'), entry.name]);
      viewing = { entry, bytes: answer.output };
      const shown = answer.report.entries.find((e) => e.name === entry.name);
      const verdict = shown && shown.verdict !== 'ok' ? ' · ' + (VERDICTS[shown.verdict] || shown.verdict) : '';
      const text = looksLikeText(answer.output);
      $('view-note').textContent = `${plural(answer.output.length, 'byte')}, ${text ? 'text' : 'hex'}${verdict}`;
      $('view').textContent = text ? answer.text.replace(/\r\n?/g, '\n') : hexView(answer.output);
      $('view').scrollTop = 0;
      $('view').focus({ preventScroll: true });
      $('viewer').scrollIntoView({ block: 'nearest' });
    } catch (e) {
      $('view-note').textContent = 'The page failed: ' + e.message;
    } finally {
      setBusy(false);
    }
  }

  function closeView() {
    viewing = null;
    $('viewer').hidden = true;
    $('view').textContent = '';
    if (opened) opened.rows.forEach((tr) => tr.classList.remove('selected'));
  }

  // --- saving ----------------------------------------------------------------------
  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // A packed date and time as local time, as the executable dates extracted
  // files (impossible fields roll over); a zip holds 1980 to 2099.
  function packedToDate(date, time) {
    const d = new Date(1980 + (date >> 9), ((date >> 5) & 15) - 1, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
    if (d.getFullYear() < 1980) return new Date(1980, 0, 1, 0, 0, 0);
    if (d.getFullYear() > 2099) return new Date(2099, 11, 31, 23, 59, 58);
    return d;
  }

  async function saveAll() {
    if (busy || !opened) return;
    setBusy(true);
    $('status').textContent = 'Extracting…';
    try {
      const answer = await run(option(''), true);
      setVerdicts(answer.report);
      const files = {};
      for (const f of answer.files) files[f.name] = [f.data, { mtime: packedToDate(f.date, f.time) }];
      const zip = fflate.zipSync(files, { level: 6 });
      download(zip, opened.name.replace(/\.[^.]*$/, '') + '.zip', 'application/zip');
      showRun(answer, `saved ${plural(answer.files.length, 'file')} as a zip`);
    } catch (e) {
      $('message').textContent = 'The page failed: ' + e.message;
    } finally {
      setBusy(false);
    }
  }

  function saveOne() {
    if (!viewing) return;
    download(viewing.bytes, viewing.entry.name, 'application/octet-stream');
  }

  // --- wiring ------------------------------------------------------------------------
  $('file').addEventListener('change', (event) => {
    openFile(event.target.files[0]);
  });
  $('test-all').addEventListener('click', testAll);
  $('save-all').addEventListener('click', saveAll);
  $('save-one').addEventListener('click', saveOne);
  $('close-view').addEventListener('click', closeView);
  $('password').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') testAll();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !$('viewer').hidden) closeView();
  });

  let dragDepth = 0;
  document.addEventListener('dragenter', (event) => {
    event.preventDefault();
    if (++dragDepth === 1) document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => {
    if (--dragDepth === 0) document.body.classList.remove('dragging');
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    document.body.classList.remove('dragging');
    const file = event.dataTransfer.files[0];
    if (file) openFile(file);
  });
})();
