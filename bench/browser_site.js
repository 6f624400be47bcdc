'use strict';
// The site browser_bench and bridge_bench run against: the main pages that
// time the in-app browser and the page bridge themselves, and the pages the
// in-app browser opens.
//
// Speaks the test site's protocol (e2e/site/server.js) so the harness can
// start it in its place, through the same e2e/site/tls_site.js: a CA and a
// leaf certificate made in --dir with the openssl CLI, --dir/bundle.crt
// (system CAs plus the test CA), a loopback proxy that tunnels every CONNECT
// to one local TLS server, reports POSTed to /__report printed as JSON
// lines, and a first line {"event":"listening","port":N,"bundle":...}. It
// ends when stdin closes.
//
// Pages, on https://nuve.test/:
//   /         the timing page: one first open and one re-open of the in-app
//             browser, reported as "open" {which, nav, load, ...}
//   /cycles?n=N&every=K
//             N open/close cycles, reported as "cycles" {n} every K cycles
//   /bridge   bridge_bench's page: calls and events timed by the page,
//             reported as "bridge" {...}
//   /soak?minutes=M
//             soak_bench's long chatty session, reported as "soak-done"
// and on https://other.test/ and https://another.test/ the in-app pages,
// which report "inapp-loaded" {tag, time} from their load event. A main page
// learns of that load by GET /__loaded?tag=T, held until it has happened.
//
// Usage: node browser_site.js --dir DIR [--next URL]
//   --next URL  the root answers 302 to URL (to pick the /cycles or /bridge
//               page in a program that always starts at the root)

const {receiveReport, runSite} = require('../e2e/site/tls_site');

const kMainHost = 'nuve.test';
const kPageHosts = ['other.test', 'another.test'];
const kWaitMs = 30000;  // a held /__loaded is answered 504 after this

// ---- the main pages ---------------------------------------------------------

// At the very start of the main document, in both programs: report(), and
// the native side behind one face. NUVE's in-app browser answers through
// window.nuve; the bare program through a script message handler "bare",
// and it calls window.bareNav(url) where NUVE sends "nuve-nav". Every
// navigation start heard is kept in `navs` with the moment it arrived.
const kMainEarly = `
function report(event, extra) {
  const body = JSON.stringify(Object.assign({event: event, time: Date.now()}, extra || {}));
  return fetch('/__report', {method: 'POST', body: body, keepalive: true});
}
function pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
const navs = [];
let navWaiter = null;
function heard(url) {
  navs.push({url: url, time: Date.now()});
  if (navWaiter) navWaiter();
}
let side = null;
let listening;
if (window.nuve) {
  side = {
    name: 'nuve',
    open: (url, top) => window.nuve.invoke('browser_open', {url: url, top: top}),
    close: () => window.nuve.invoke('browser_close'),
  };
  listening = window.nuve.event.listen('nuve-nav', (e) => heard(e.payload), {target: 'main'});
} else if (window.webkit && window.webkit.messageHandlers &&
           window.webkit.messageHandlers.bare) {
  const bare = window.webkit.messageHandlers.bare;
  side = {
    name: 'bare',
    open: (url, top) => bare.postMessage({cmd: 'open', url: url, top: top}),
    close: () => bare.postMessage({cmd: 'close'}),
  };
  window.bareNav = heard;
  listening = Promise.resolve();
} else {
  listening = Promise.reject('no native side in this page');
}
// The first navigation start to \`url\` heard since navs[from], waiting up
// to \`ms\`; null if none came.
async function navTo(url, from, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    const found = navs.slice(from).find((n) => n.url === url);
    if (found) return found;
    const left = deadline - Date.now();
    if (left <= 0) return null;
    let timer;
    await new Promise((resolve) => {
      navWaiter = resolve;
      timer = setTimeout(resolve, left);
    });
    clearTimeout(timer);
    navWaiter = null;
  }
}
const loaded = new Promise((resolve) => addEventListener('load', resolve));`;

function mainPage(title, script) {
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>${title}</title>
<script>${kMainEarly}</script>
<style>html,body{margin:0;height:100%;background:#20a060;font:16px sans-serif}</style>
</head><body><div>${title}</div><script>${script}</script></body></html>
`;
}

// One first open and one re-open of another address. Each is timed from
// just before the call: to the first navigation start heard for its
// address, and to the in-app page's load event (the page's own Date.now(),
// relayed by the site). The in-app browser is left to settle around the
// close so that one open's tail does not run into the next.
const kTimingScript = `
const kTop = 56;
const id = Date.now().toString(36) + Math.random().toString(36).slice(2);
async function inappLoad(tag) {
  const answer = await fetch('/__loaded?tag=' + encodeURIComponent(tag), {cache: 'no-store'});
  if (!answer.ok) throw 'the in-app page ' + tag + ' did not load';
  return answer.json();
}
async function timeOpen(which, url) {
  const tag = id + '-' + which;
  url += '?tag=' + tag;
  const from = navs.length;
  const start = Date.now();
  const nav = navTo(url, from, 15000);
  const load = inappLoad(tag);
  await side.open(url, kTop);
  const replied = Date.now();
  const heardNav = await nav;
  if (!heardNav) throw 'no navigation start was heard for ' + url;
  const page = await load;
  await pause(500);
  const heardNavs = navs.slice(from);
  return {which: which, ok: true, program: side.name, url: url,
          reply: replied - start, nav: heardNav.time - start, load: page.time - start,
          navs: heardNavs.length,
          sameAddress: heardNavs.filter((n) => n.url === url).length,
          loads: (await inappLoad(tag)).count};
}
(async () => {
  let which = 'first';
  try {
    await listening;
    await loaded;
    await pause(500);
    await report('open', await timeOpen('first', 'https://other.test/inapp/first'));
    which = 'again';
    await side.close();
    await pause(500);
    await report('open', await timeOpen('again', 'https://another.test/inapp/again'));
    await side.close();
    await report('done', {program: side.name});
  } catch (e) {
    await report('open', {which: which, ok: false, error: String(e)});
  }
})();`;

// `n` cycles of open, wait for its navigation start (at most a short
// while), close; a pause every `every` cycles while the harness reads
// the program's memory. Two addresses in turn, so every open navigates.
const kCyclesScript = `
const kTop = 56;
const params = new URLSearchParams(location.search);
const n = Number(params.get('n') || 1000);
const every = Number(params.get('every') || 100);
(async () => {
  try {
    await listening;
    await loaded;
    await pause(1000);
    await report('cycles', {n: 0, ok: true, program: side.name});
    await pause(1000);
    let missed = 0;
    let since = Date.now();
    let last = 0;
    for (let i = 1; i <= n; ++i) {
      const url = 'https://other.test/inapp/' + (i % 2 ? 'odd' : 'even');
      const from = navs.length;
      await side.open(url, kTop);
      if (!(await navTo(url, from, 2000))) ++missed;
      await side.close();
      if (i % every === 0 || i === n) {
        const msPerCycle = (Date.now() - since) / (i - last);
        await report('cycles', {n: i, ok: true, msPerCycle: msPerCycle, missed: missed});
        await pause(1000);
        since = Date.now();
        last = i;
      }
    }
  } catch (e) {
    await report('cycles', {ok: false, error: String(e)});
  }
})();`;

// A long, chatty session for soak_bench, lasting `minutes`: every 100 ms an
// event the page sends itself and a call; every 3 s the in-app browser
// opens or closes, and every second while it is open it is sent to another
// address; a notification every 5 s where the page may show them; the page
// reloads itself every 5 minutes (the run's clock and counts survive in
// sessionStorage). The bare program gets the same messages, which it
// ignores but for open and close. Reports "soak" {minute: 0} once at the
// start and "soak-done" {ticks, opens, reloads, heard} at the end.
const kSoakScript = `
const kTop = 56;
const minutes = Number(new URLSearchParams(location.search).get('minutes') || 30);
const state = JSON.parse(sessionStorage.getItem('soak') || 'null') ||
    {start: Date.now(), ticks: 0, opens: 0, reloads: 0, heard: 0};
let chatty;
if (side && side.name === 'nuve') {
  chatty = {
    listen: () => window.nuve.event.listen('soak', () => ++state.heard, {target: 'main'}),
    emit: (i) => window.nuve.event.emitTo('main', 'soak', i),
    call: () => window.nuve.invoke('shell.app.name'),
  };
} else if (side) {
  const bare = window.webkit.messageHandlers.bare;
  chatty = {
    listen: async () => {},
    emit: (i) => { ++state.heard; bare.postMessage({cmd: 'event', payload: i}); },
    call: async () => bare.postMessage({cmd: 'call'}),
  };
}
(async () => {
  try {
    await listening;
    await loaded;
    await chatty.listen();
    if (state.ticks === 0) await report('soak', {ok: true, program: side.name, minute: 0});
    const end = state.start + minutes * 60000;
    let open = false;
    while (Date.now() < end) {
      const i = ++state.ticks;
      await chatty.emit(i);
      await chatty.call();
      if (i % 50 === 0 && window.Notification && Notification.permission === 'granted')
        new Notification('soak', {body: 'tick ' + i, tag: 'soak'});
      if (i % 30 === 0) {
        if (open) {
          await side.close();
        } else {
          await side.open('https://other.test/inapp/soak-' + (i % 4), kTop);
          ++state.opens;
        }
        open = !open;
      } else if (open && i % 10 === 0) {
        await side.open('https://another.test/inapp/step-' + (i % 7), kTop);
      }
      if (i % 3000 === 0) {
        if (open) await side.close();
        ++state.reloads;
        sessionStorage.setItem('soak', JSON.stringify(state));
        location.reload();
        return;
      }
      await pause(100);
    }
    if (open) await side.close();
    sessionStorage.setItem('soak', JSON.stringify(state));
    await report('soak-done', {ok: true, program: side.name, ticks: state.ticks,
                               opens: state.opens, reloads: state.reloads, heard: state.heard});
  } catch (e) {
    await report('soak-done', {ok: false, error: String(e)});
  }
})();`;

// ---- the in-app pages -------------------------------------------------------

// A small article, the same for every address. Its load event is reported
// with the page's own clock; the tag names the open it belongs to.
function inappPage(host, pathname) {
  const paragraphs = Array.from({length: 12}, (_, i) =>
    `<p>Paragraph ${i + 1}: the in-app browser shows a page of another site, ` +
    'with some text, a list and a table so that layout has a little to do.</p>').join('\n');
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>${host}${pathname}</title>
<style>body{margin:24px;font:16px/1.5 serif;background:#f4f1ea;color:#222}
table{border-collapse:collapse}td{border:1px solid #999;padding:4px 8px}</style>
</head><body><h1>${host}${pathname}</h1>
${paragraphs}
<ul><li>one</li><li>two</li><li>three</li></ul>
<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>
<script>
addEventListener('load', () => {
  const time = Date.now();
  const tag = new URLSearchParams(location.search).get('tag') || '';
  fetch('/__report', {method: 'POST', keepalive: true,
    body: JSON.stringify({event: 'inapp-loaded', time: time, tag: tag, href: location.href})});
});
</script></body></html>
`;
}

// ---- bridge_bench -----------------------------------------------------------
//
// One page, /bridge, for both programs, with the native side behind one face:
//   call()    NUVE: window.nuve.invoke('shell.app.name'), answered "NUVE";
//             bare: postMessage('shell.app.name') to the "bare" handler,
//             which bare_bridge answers at once with the string "NUVE".
//   relayed() bare only: the same call through bare_bridge's least relay
//             in a private world (a __bare_call event to it, a
//             __bare_reply event back), answered the same way.
//   listen(f) NUVE: window.nuve.event.listen('bench', ..., {target: 'main'});
//             bare: window.bareEvent(message), which bare_bridge calls by
//             evaluating `bareEvent({"event":"bench","payload":i})`.
//   ask(i)    NUVE: window.nuve.event.emitTo('main', 'bench', i): the shell
//             delivers it to this page's listener, then answers the call;
//             bare: postMessage({event: 'bench', payload: i}): bare_bridge
//             evaluates the call above, then answers null.
// Everything is timed by the page with performance.now(). The page is
// served cross-origin isolated (COOP + COEP): only then does the engine
// give performance.now() a 20 µs grain; otherwise it is 1 ms.
//
// In order, with a pause between them:
//   warm-up     `warm` sequential calls, not counted;
//   round trip  `calls` sequential calls, each timed from just before the
//               call to the moment its await resumes; bare: then as many
//               through the relay, after `warm` unrecorded ones;
//   throughput  `inflight` calls in flight, each settled call replaced at
//               once by a new one, for `window` ms: calls settled in the
//               window per second;
//   events      `events` asks issued in one loop without awaiting any, timed
//               from just before the first to the delivery of the last
//               (the handler counts them and checks their payloads);
//   split       NUVE only, `split` sequential calls with the page API's own
//               DOM events (__nuve_call, __nuve_reply) watched on the
//               document, to see where a round trip's time goes; skipped
//               when the page API does not speak in those events.
// One "bridge" report carries every figure; query parameters of the same
// names change the counts.

const kBridgeScript = `
const params = new URLSearchParams(location.search);
const count = (name, fallback) => Number(params.get(name) || fallback);
const kWarm = count('warm', 200);
const kCalls = count('calls', 2000);
const kInFlight = count('inflight', 64);
const kWindowMs = count('window', 3000);
const kEvents = count('events', 2000);
const kSplit = count('split', 500);

function report(event, extra) {
  const body = JSON.stringify(Object.assign({event: event, time: Date.now()}, extra || {}));
  return fetch('/__report', {method: 'POST', body: body, keepalive: true});
}
function pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
const loaded = new Promise((resolve) => addEventListener('load', resolve));

let side = null;
if (window.nuve) {
  const nuve = window.nuve;
  side = {
    name: 'nuve',
    call: () => nuve.invoke('shell.app.name'),
    listen: (onEvent) =>
      nuve.event.listen('bench', (e) => onEvent(e.payload), {target: 'main'}),
    ask: (i) => nuve.event.emitTo('main', 'bench', i),
  };
} else if (window.webkit && window.webkit.messageHandlers &&
           window.webkit.messageHandlers.bare) {
  const bare = window.webkit.messageHandlers.bare;
  // Through bare_bridge's relay in its private world: answers come back in
  // order, one per call.
  const relayed = [];
  addEventListener('__bare_reply', (event) => {
    const resolve = relayed.shift();
    if (resolve) resolve(event.detail);
  }, true);
  side = {
    name: 'bare',
    call: () => bare.postMessage('shell.app.name'),
    relayed: () => new Promise((resolve) => {
      relayed.push(resolve);
      document.dispatchEvent(new CustomEvent('__bare_call', {detail: 'shell.app.name'}));
    }),
    listen: (onEvent) => {
      window.bareEvent = (message) => onEvent(message.payload);
      return Promise.resolve();
    },
    ask: (i) => bare.postMessage({event: 'bench', payload: i}),
  };
}

function sorted(values) {
  return Float64Array.from(values).sort();
}
function median(values) {
  const s = sorted(values);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}
function mean(values) {
  let sum = 0;
  for (const value of values) sum += value;
  return sum / values.length;
}
function percentile(values, q) {
  const s = sorted(values);
  return s[Math.max(0, Math.min(s.length - 1, Math.ceil(q * s.length) - 1))];
}

// The smallest step performance.now() takes, read for 50 ms.
function grain() {
  let smallest = Infinity;
  let last = performance.now();
  const until = last + 50;
  for (;;) {
    const now = performance.now();
    if (now !== last) {
      smallest = Math.min(smallest, now - last);
      last = now;
      if (now > until) return smallest;
    }
  }
}

async function checkedCall() {
  const answer = await side.call();
  if (answer !== 'NUVE') throw 'the call was answered ' + JSON.stringify(answer);
}

// Sequential calls: the whole round trip, and how long call() itself took
// to return (the page's share of sending).
async function roundTrips(n, call) {
  const trips = [];
  const sends = [];
  for (let i = 0; i < n; ++i) {
    const start = performance.now();
    const answered = call();
    const sent = performance.now();
    const answer = await answered;
    const end = performance.now();
    if (answer !== 'NUVE') throw 'the call was answered ' + JSON.stringify(answer);
    trips.push(end - start);
    sends.push(sent - start);
  }
  return {trips: trips, sends: sends};
}

function throughput(inFlight, windowMs) {
  return new Promise((resolve) => {
    let settled = 0;
    let open = 0;
    let failure = null;
    const start = performance.now();
    const end = start + windowMs;
    function settle() {
      --open;
      if (performance.now() <= end) {
        ++settled;
        launch();
      }
      if (open === 0) resolve({settled: settled, failure: failure});
    }
    function launch() {
      ++open;
      side.call().then(settle, (e) => {
        failure = failure || String(e);
        settle();
      });
    }
    for (let i = 0; i < inFlight; ++i) launch();
  });
}

async function events(n) {
  let delivered = 0;
  let wrong = 0;
  let last = 0;
  let finished;
  const all = new Promise((resolve) => { finished = resolve; });
  const seen = new Uint8Array(n);
  await side.listen((payload) => {
    if (!Number.isInteger(payload) || payload < 0 || payload >= n || seen[payload]) {
      ++wrong;
      return;
    }
    seen[payload] = 1;
    if (++delivered === n) {
      last = performance.now();
      finished();
    }
  });
  await pause(300);
  const asks = new Array(n);
  const start = performance.now();
  for (let i = 0; i < n; ++i) asks[i] = side.ask(i);
  const issued = performance.now();
  let answered = 0;
  const answers = Promise.all(asks).then(() => { answered = performance.now(); });
  const timedOut = await Promise.race([all.then(() => false), pause(30000).then(() => true)]);
  if (timedOut) throw 'only ' + delivered + ' of ' + n + ' events arrived in 30 s';
  await answers;
  if (wrong) throw wrong + ' events arrived with a payload not asked for or twice';
  return {ms: last - start, issuedMs: issued - start, answeredMs: answered - start};
}

// Where a NUVE round trip's time goes, as the page can see it: the relay
// takes the page API's __nuve_call event in a capture listener on the
// window and posts it before the event reaches the document; the page API
// takes __nuve_reply there too, before the document hears it.
async function split(n) {
  let posted = 0;
  let answered = 0;
  const onCall = () => { posted = performance.now(); };
  const onReply = () => { answered = performance.now(); };
  document.addEventListener('__nuve_call', onCall);
  document.addEventListener('__nuve_reply', onReply);
  const toPost = [];
  const toAnswer = [];
  const toResume = [];
  try {
    for (let i = 0; i < n; ++i) {
      posted = answered = 0;
      const start = performance.now();
      await side.call();
      const end = performance.now();
      if (!posted || !answered) return null;
      toPost.push(posted - start);
      toAnswer.push(answered - posted);
      toResume.push(end - answered);
    }
  } finally {
    document.removeEventListener('__nuve_call', onCall);
    document.removeEventListener('__nuve_reply', onReply);
  }
  return {postMs: median(toPost), answerMs: median(toAnswer), resumeMs: median(toResume)};
}

(async () => {
  try {
    if (!side) throw 'no native side in this page';
    await loaded;
    await pause(1000);
    const figures = {ok: true, program: side.name,
                     isolated: self.crossOriginIsolated === true, grainMs: grain()};
    for (let i = 0; i < kWarm; ++i) await checkedCall();
    await pause(300);
    const trips = await roundTrips(kCalls, side.call);
    figures.calls = kCalls;
    figures.rtMedianMs = median(trips.trips);
    figures.rtP99Ms = percentile(trips.trips, 0.99);
    figures.rtMinMs = percentile(trips.trips, 0);
    figures.rtMaxMs = percentile(trips.trips, 1);
    figures.rtMeanMs = mean(trips.trips);
    figures.sendMedianMs = median(trips.sends);
    if (side.relayed) {
      await pause(300);
      for (let i = 0; i < kWarm; ++i) await side.relayed();
      const relayedTrips = await roundTrips(kCalls, side.relayed);
      figures.relayedMedianMs = median(relayedTrips.trips);
      figures.relayedP99Ms = percentile(relayedTrips.trips, 0.99);
      figures.relayedMeanMs = mean(relayedTrips.trips);
    }
    await pause(300);
    const flow = await throughput(kInFlight, kWindowMs);
    if (flow.failure) throw 'a call in flight failed: ' + flow.failure;
    figures.inFlight = kInFlight;
    figures.windowMs = kWindowMs;
    figures.settled = flow.settled;
    figures.callsPerSecond = flow.settled / (kWindowMs / 1000);
    await pause(300);
    const burst = await events(kEvents);
    figures.events = kEvents;
    figures.eventsMs = burst.ms;
    figures.eventsIssuedMs = burst.issuedMs;
    figures.eventsAnsweredMs = burst.answeredMs;
    figures.split = null;
    if (side.name === 'nuve' && kSplit > 0) {
      await pause(300);
      figures.split = await split(kSplit);
    }
    await report('bridge', figures);
  } catch (e) {
    await report('bridge', {ok: false, error: String(e)});
  }
})();`;

function bridgePage() {
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>bridge_bench</title>
<style>html,body{margin:0;height:100%;background:#2060a0;font:16px sans-serif}</style>
</head><body><div>bridge_bench</div><script>${kBridgeScript}</script></body></html>
`;
}

// ---- serving ----------------------------------------------------------------

const loads = new Map();  // tag -> {time, count}: the first load and how many
const waiters = new Map();  // tag -> [res]

function answerLoaded(res, tag) {
  res.writeHead(200, {'Content-Type': 'application/json', 'Cache-Control': 'no-store'});
  res.end(JSON.stringify(loads.get(tag)));
}

function noteLoad(record) {
  const tag = String(record.tag || '');
  if (!tag) return;
  const seen = loads.get(tag);
  if (seen) {
    seen.count += 1;
    return;
  }
  loads.set(tag, {time: record.time, count: 1});
  for (const res of waiters.get(tag) || []) answerLoaded(res, tag);
  waiters.delete(tag);
}

function waitLoaded(res, tag) {
  if (loads.has(tag)) {
    answerLoaded(res, tag);
    return;
  }
  if (!waiters.has(tag)) waiters.set(tag, []);
  waiters.get(tag).push(res);
  const timer = setTimeout(() => {
    const list = waiters.get(tag) || [];
    const index = list.indexOf(res);
    if (index < 0) return;
    list.splice(index, 1);
    res.writeHead(504, {'Cache-Control': 'no-store'});
    res.end();
  }, kWaitMs);
  res.on('close', () => clearTimeout(timer));
}

function html(res, text) {
  res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store'});
  res.end(text);
}

// Cross-origin isolated: the engine then times performance.now() finely.
function isolatedHtml(res, text) {
  res.writeHead(200, {
    'Content-Type': 'text/html; charset=utf-8',
    'Cache-Control': 'no-store',
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
  });
  res.end(text);
}

function serve(req, res, next) {
  const host = (req.headers.host || '').replace(/:\d+$/, '').toLowerCase();
  const url = new URL(req.url, `https://${host}`);
  if (req.method === 'POST' && url.pathname === '/__report') {
    receiveReport(req, res, {host}, (record) => {
      if (record.event === 'inapp-loaded') noteLoad(record);
    });
    return;
  }
  if (host === kMainHost) {
    if (url.pathname === '/__loaded') return waitLoaded(res, url.searchParams.get('tag') || '');
    if (url.pathname === '/' && next) {
      res.writeHead(302, {'Location': next, 'Cache-Control': 'no-store'});
      res.end();
      return;
    }
    if (url.pathname === '/') return html(res, mainPage('browser_bench: timing', kTimingScript));
    if (url.pathname === '/cycles') return html(res, mainPage('browser_bench: cycles', kCyclesScript));
    if (url.pathname === '/bridge') return isolatedHtml(res, bridgePage());
    if (url.pathname === '/soak') return html(res, mainPage('soak_bench', kSoakScript));
  }
  if (kPageHosts.includes(host) && url.pathname.startsWith('/inapp/')) {
    return html(res, inappPage(host, url.pathname));
  }
  res.writeHead(404, {'Content-Type': 'text/plain'});
  res.end('not found\n');
}

runSite({
  names: [kMainHost, ...kPageHosts],
  caName: 'NUVE browser_bench CA',
  // Plain http through the proxy is not part of this site.
  handler: (req, res, scheme, args) => {
    if (scheme === 'https') return serve(req, res, args.next);
    res.writeHead(404);
    res.end();
  },
});
