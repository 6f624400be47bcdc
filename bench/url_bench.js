// Node.js side of url_bench: times `new URL(input, base)` on the sets that
// url_bench wrote to the JSON file named by argv[2], the same way the C++
// side times its parser, and prints one JSON array of figures on stdout.
'use strict';

const fs = require('fs');

const sets = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
let sink = 0;

function measure(cases) {
  // Bases are parsed once and passed as URL objects.
  const inputs = cases.map((c) => c[0]);
  const bases = cases.map((c) => {
    if (c[1] === null) return undefined;
    try {
      return new URL(c[1]);
    } catch {
      return undefined;
    }
  });
  const parseOne = (i) => {
    try {
      sink += new URL(inputs[i], bases[i]).href.length;
    } catch {
      sink += 1;
    }
  };

  for (let pass = 0; pass < 10; pass++) {
    for (let i = 0; i < inputs.length; i++) parseOne(i);
  }

  const rates = [];
  for (let pass = 0; pass < 15; pass++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < inputs.length; i++) parseOne(i);
    const ns = Number(process.hrtime.bigint() - start);
    rates.push(inputs.length / (ns / 1e9));
  }
  rates.sort((a, b) => a - b);

  const repeat = 20;
  const perUrl = [];
  for (let i = 0; i < inputs.length; i++) {
    const start = process.hrtime.bigint();
    for (let k = 0; k < repeat; k++) parseOne(i);
    perUrl.push(Number(process.hrtime.bigint() - start) / repeat);
  }
  perUrl.sort((a, b) => a - b);
  return {
    version: process.version,
    urls_per_second: rates[rates.length >> 1],
    median_ns: perUrl[perUrl.length >> 1],
  };
}

const results = sets.map((set) => measure(set.cases));
if (sink === 0) throw new Error('unreachable');
process.stdout.write(JSON.stringify(results) + '\n');
