// Replays the editing trace through one peer library, as bench_crdt_trace replays it through
// ours (one transaction, then a save and a load that reads the text back), and prints one
// line in the same form. Arguments: TRACE.json.gz NODE_MODULES_DIR diamond-types|loro
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const [tracePath, modulesArg, peer] = process.argv.slice(2);
const modules = path.resolve(modulesArg);
const trace = JSON.parse(zlib.gunzipSync(fs.readFileSync(tracePath)));

function timed(f) {
  const start = process.hrtime.bigint();
  const result = f();
  return [result, Number(process.hrtime.bigint() - start) / 1e6];
}

// Each peer: make a document, splice, read the text, save, load and read back.
const peers = {
  'diamond-types': () => {
    const dt = require(path.join(modules, 'diamond-types-node'));
    return {
      make: () => new dt.Doc('bench'),
      splice: (doc, pos, del, ins) => {
        if (del > 0) doc.del(pos, del);
        if (ins.length > 0) doc.ins(pos, ins);
      },
      finish: () => {},
      text: (doc) => doc.get(),
      save: (doc) => doc.toBytes(),
      load: (bytes) => dt.Doc.fromBytes(bytes).get(),
    };
  },
  loro: () => {
    const { LoroDoc } = require(path.join(modules, 'loro-crdt'));
    return {
      make: () => {
        const doc = new LoroDoc();
        doc.t = doc.getText('text');
        return doc;
      },
      splice: (doc, pos, del, ins) => {
        if (del > 0) doc.t.delete(pos, del);
        if (ins.length > 0) doc.t.insert(pos, ins);
      },
      finish: (doc) => doc.commit(),
      text: (doc) => doc.t.toString(),
      save: (doc) => doc.export({ mode: 'snapshot' }),
      load: (bytes) => {
        const doc = new LoroDoc();
        doc.import(bytes);
        return doc.getText('text').toString();
      },
    };
  },
};

if (!peers[peer]) {
  console.error(`unknown peer ${peer}`);
  process.exit(2);
}
const lib = peers[peer]();
const [doc, replayMs] = timed(() => {
  const d = lib.make();
  for (const txn of trace.txns) for (const [pos, del, ins] of txn.patches) lib.splice(d, pos, del, ins);
  lib.finish(d);
  return d;
});
const ok = lib.text(doc) === trace.endContent;
const bytes = lib.save(doc);
const [loaded, loadMs] = timed(() => lib.load(bytes));
const rss = process.resourceUsage().maxRSS / 1024;
console.log(
  `${peer} replay_ms=${replayMs.toFixed(1)} ok=${ok && loaded === trace.endContent ? 1 : 0} ` +
    `bytes=${bytes.length} load_ms=${loadMs.toFixed(1)} peak_rss_mb=${rss.toFixed(1)}`,
);
