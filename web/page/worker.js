// Runs the WebAssembly module off the page's thread, so that the page stays
// responsive while a large archive is tested. It holds the opened file; the
// page sends it requests and gets back what each run left.
//
//   {id, op: 'open', name, bytes}            -> {id}
//   {id, op: 'run', args, files}             -> {id, status, report, text, output, files}
//
// report is the JSON document (parsed), text the run's standard output shown
// as UTF-8, output the same bytes as the program wrote them, files (when
// asked for) every file the run created: {name, data, date, time}.
'use strict';
importScripts('dunar.js');

const ready = createDunar();
const utf8 = new TextDecoder('utf-8');
const encoder = new TextEncoder();

function copyOut(m, at, length) {
  return m.HEAPU8.slice(at, at + length);
}

function withString(m, text, use) {
  const bytes = encoder.encode(text + '\0');
  const at = m._malloc(bytes.length);
  m.HEAPU8.set(bytes, at);
  try {
    return use(at);
  } finally {
    m._free(at);
  }
}

function open(m, request) {
  const bytes = new Uint8Array(request.bytes);
  const room = withString(m, request.name, (name) => m._dunar_open(name, bytes.length));
  m.HEAPU8.set(bytes, room);
  return {};
}

function run(m, request) {
  const packed = request.args.map((a) => a + '\0').join('');
  const status = withString(m, packed, (args) => m._dunar_run(request.args.length, args));
  const report = JSON.parse(utf8.decode(copyOut(m, m._dunar_report(), m._dunar_report_length())));
  const text = utf8.decode(copyOut(m, m._dunar_output_text(), m._dunar_output_text_length()));
  const output = copyOut(m, m._dunar_output(), m._dunar_output_length());
  const files = [];
  if (request.files) {
    for (let i = 0; i < m._dunar_file_count(); ++i) {
      files.push({
        name: m.UTF8ToString(m._dunar_file_name(i)),
        data: copyOut(m, m._dunar_file_data(i), m._dunar_file_size(i)),
        date: m._dunar_file_date(i),
        time: m._dunar_file_time(i),
      });
    }
  }
  return { status, report, text, output, files };
}

onmessage = async (event) => {
  const request = event.data;
  try {
    const m = await ready;
    const answer = request.op === 'open' ? open(m, request) : run(m, request);
    const transfer = [];
    if (answer.output) transfer.push(answer.output.buffer);
    for (const f of answer.files || []) transfer.push(f.data.buffer);
    postMessage({ id: request.id, ...answer }, transfer);
  } catch (e) {
    postMessage({ id: request.id, error: String(e && e.message ? e.message : e) });
  }
};
