'use strict';
// Test site for the end-to-end tests and the start-up benchmark.
//
// Makes a CA and a leaf certificate in --dir with the openssl CLI, writes
// --dir/bundle.crt (the system's CAs plus the test CA), then listens on
// loopback (all of this in tls_site.js, shared with the benchmarks' site):
//   - a proxy that answers CONNECT for every host by tunnelling to one local
//     TLS server (but for hosts it is told are unreachable: see
//     refuseConnect), and answers plain-http requests itself;
//   - that TLS server, which serves per-Host pages for nuve.test,
//     www.nuve.test, evil.test and other.test.
// With https_proxy pointing at the proxy, these are real https origins for
// the engine. Pages report what they saw by POSTing JSON to their own origin
// at /__report; every report goes to stdout as one JSON line. The first line
// says where the proxy listens: {"event":"listening","port":N,"bundle":...}.
//
// Tests drive pages through named channels: each stdin line
// {"channel":C,"id":N,"script":S} queues a command, and a page running
// drive(C) runs S as the body of an async function and reports
// {"event":"result","id":N,"ok":true,"value":...} or {"ok":false,"error":...}.
// A page long-polls GET /__command?channel=C; the command it gets is only
// offered: the page claims it (POST /__command/claim) before running it, and
// only one claim wins. So a poll abandoned by a page that navigated away
// loses nothing (the next page on the channel is offered the command again),
// and no command runs twice.
//
// Usage: node server.js --dir DIR [--next URL]
//   --next URL  the site root sends the webview on to URL after its first
//               report (to reach a foreign page from the main webview)

const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const {commandRequest, kReportScript, queueCommand} = require('./channels');
const {emit, receiveReport, runSite} = require('./tls_site');

const kHosts = ['nuve.test', 'www.nuve.test', 'evil.test', 'other.test'];
const kLocalOrigin = 'nuve://localhost';

// `early` runs at the very start of the document, `script` at its end; both
// see report() and drive().
function page(title, background, body, script, early = '') {
  return `<!doctype html>
<html><head><script>${kReportScript}\n${early}</script>
<meta charset="utf-8"><title>${title}</title>
<style>html,body{margin:0;height:100%;background:${background};color:#000}</style>
</head><body>${body}<script>${script}</script></body></html>
`;
}

// ---- media and downloads ---------------------------------------------------

// A one-second H.264/AAC MP4 clip, made with GStreamer the first time a page
// asks for it (gstreamer1.0-tools, -plugins-ugly for x264enc, -libav for the
// AAC encoder), in the site's own directory.
let clipMaking = null;
function makeClip(dir) {
  if (clipMaking) return clipMaking;
  const file = path.join(dir, 'clip.mp4');
  clipMaking = new Promise((resolve, reject) => {
    childProcess.execFile('gst-launch-1.0', ['-q',
      'videotestsrc', 'num-buffers=30', '!',
      'video/x-raw,width=160,height=120,framerate=30/1', '!',
      'x264enc', '!', 'video/x-h264,profile=baseline', '!',
      'mp4mux', 'faststart=true', 'name=mux', '!', 'filesink', `location=${file}`,
      'audiotestsrc', 'num-buffers=43', '!', 'audioconvert', '!', 'avenc_aac', '!', 'mux.'],
    (error, stdout, stderr) => {
      if (error) {
        emit({event: 'clip-failed', error: String(error), stderr: String(stderr)});
        reject(error);
      } else {
        resolve(fs.readFileSync(file));
      }
    });
  });
  return clipMaking;
}

// Serves `body` as `type`, honouring a single byte range as media players
// ask for.
function sendBytes(req, res, body, type) {
  const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range || '');
  const headers = {'Content-Type': type, 'Accept-Ranges': 'bytes', 'Cache-Control': 'no-store'};
  if (!range || (range[1] === '' && range[2] === '')) {
    res.writeHead(200, Object.assign(headers, {'Content-Length': body.length}));
    res.end(body);
    return;
  }
  let start = range[1] === '' ? body.length - Number(range[2]) : Number(range[1]);
  let end = range[1] === '' || range[2] === '' ? body.length - 1 : Number(range[2]);
  start = Math.max(0, start);
  end = Math.min(end, body.length - 1);
  if (start > end) {
    res.writeHead(416, {'Content-Range': `bytes */${body.length}`});
    res.end();
    return;
  }
  res.writeHead(206, Object.assign(headers, {
    'Content-Range': `bytes ${start}-${end}/${body.length}`,
    'Content-Length': end - start + 1}));
  res.end(body.subarray(start, end + 1));
}

// Downloads: /download/attachment (text the engine could show, but sent as
// an attachment named "report.txt"), /download/data.bin (a type the engine
// cannot show, no name given) and /download/file (plain text, for links
// with a download attribute). Each body names its path. /download/slow
// ("big.bin") never ends while the client stays. /download/bytes?n=<N>
// (&name=<file>, default "bytes.bin") is an attachment of N bytes (each
// byte its offset modulo 251, so a file cut short or spliced shows),
// streamed as the client takes them.
function download(res, url) {
  const pathname = url.pathname;
  const body = `downloaded from ${pathname}\n`;
  const headers = {'Cache-Control': 'no-store'};
  if (pathname === '/download/attachment') {
    headers['Content-Type'] = 'text/plain';
    headers['Content-Disposition'] = 'attachment; filename="report.txt"';
  } else if (pathname === '/download/data.bin') {
    headers['Content-Type'] = 'application/x-nuve-test-data';
  } else if (pathname === '/download/file') {
    headers['Content-Type'] = 'text/plain';
  } else if (pathname === '/download/slow') {
    // A download that runs until the client goes: the first bytes now,
    // a few more every half second.
    headers['Content-Type'] = 'application/octet-stream';
    headers['Content-Disposition'] = 'attachment; filename="big.bin"';
    res.writeHead(200, headers);
    res.write(Buffer.alloc(64 * 1024, 1));
    const more = setInterval(() => res.write(Buffer.alloc(1024, 2)), 500);
    res.on('close', () => clearInterval(more));
    return true;
  } else if (pathname === '/download/bytes') {
    const total = Number(url.searchParams.get('n'));
    if (!Number.isSafeInteger(total) || total < 0) return false;
    const name = url.searchParams.get('name') || 'bytes.bin';
    headers['Content-Type'] = 'application/octet-stream';
    headers['Content-Disposition'] = `attachment; filename="${name}"`;
    headers['Content-Length'] = total;
    res.writeHead(200, headers);
    streamBytes(res, total);
    return true;
  } else {
    return false;
  }
  res.writeHead(200, headers);
  res.end(body);
  return true;
}

// Writes `total` bytes of the pattern /download/bytes serves, a chunk at a
// time, waiting for the socket to drain; stops when the client goes.
function streamBytes(res, total) {
  const kChunk = 64 * 1024;
  let sent = 0;
  const more = () => {
    while (sent < total && !res.destroyed) {
      const size = Math.min(kChunk, total - sent);
      const chunk = Buffer.alloc(size);
      for (let i = 0; i < size; ++i) chunk[i] = (sent + i) % 251;
      sent += size;
      if (!res.write(chunk)) {
        res.once('drain', more);
        return;
      }
    }
    if (sent >= total) res.end();
  };
  more();
}

// Listens for the shell's file-drop event and reports each as "dropped"
// {payload}; a promise of the listener.
const kDropListener = `
function listenForDrops() {
  return new Promise((resolve) => resolve(window.nuve.event.listen(
      'nuve://drag-drop', (e) => report('dropped', {payload: e.payload}))));
}`;

// The site root: a flat, distinctive colour so tests can tell it is painted.
// Reports "loaded" once, then "resize" on every resize. From its first
// moment it listens for the in-app browser's "nuve-nav" events and reports
// each as "nav" {url} (also kept in order in window.navEvents, the
// payloads), for its "nuve-page" events, reported as "page" with
// the payload's members (url, title, loading, canGoBack, canGoForward,
// secure), `seq`, their number from 1, and `doc`, the document's
// performance.timeOrigin, for dropped files ("dropped") and for the shell's
// download events ("download" {what, payload}, also kept in order in
// window.downloadEvents); once the
// listeners are registered (or refused, on a foreign origin) and the page
// has loaded, it runs channel "main".
function rootPage(next) {
  const early = `${kDropListener}
// The shell's download events in the order they came: {what, payload}.
window.downloadEvents = [];
// The "nuve-nav" payloads in the order they came.
window.navEvents = [];
// Reports may reach the site out of order: "page" ones carry their number.
let pageEvents = 0;
const navListener = Promise.all([
  new Promise((resolve) => resolve(window.nuve.event.listen(
      'nuve-nav', (e) => {
        navEvents.push(e.payload);
        report('nav', {url: e.payload});
      }, {target: 'main'}))),
  new Promise((resolve) => resolve(window.nuve.event.listen(
      'nuve-page', (e) => report('page', Object.assign(
          {seq: ++pageEvents, doc: performance.timeOrigin}, e.payload)),
      {target: 'main'}))),
  listenForDrops(),
  ...['started', 'finished', 'failed'].map((what) => new Promise(
      (resolve) => resolve(window.nuve.event.listen('nuve://download-' + what,
          (e) => {
            downloadEvents.push({what, payload: e.payload});
            report('download', {what, payload: e.payload});
          }))))]);`;
  return page('NUVE test site', '#20a060', '<div>site root</div>', `
addEventListener('load', () => {
  report('loaded').finally(() => {
    const next = ${JSON.stringify(next)};
    if (next) {
      location.href = next;
      return;
    }
    navListener.catch((e) => report('nav-refused', {error: String(e)}))
        .then(() => drive('main'));
  });
});
addEventListener('resize', () => report('resize'));`, early);
}

// What the in-app browser is shown: one flat colour per host for /page
// (grey for the others), so the screen tells which page is where, and
// something for each way a page navigates. Reports "loaded" (also when the
// back-forward cache brings it back, with persisted: true) and "resize",
// and runs channel "inapp". The button opens a window from a real click
// and reports what window.open gave ("opened").
const kPageColours = {
  'evil.test': '#c03030',
  'other.test': '#3050c0',
  'www.nuve.test': '#d0a020',
};
const kOtherPageColour = '#808080';

function inappPage(host, pathname) {
  const colour = pathname === '/page' ? kPageColours[host] : kOtherPageColour;
  const box = 'position:absolute;top:200px;width:300px;height:120px;display:block;border:0';
  return page(`${host}${pathname}`, colour, `
<a id="link" href="/next">next</a>
<form id="form" action="/next" method="get"><input name="q" value="x y"></form>
<a id="blank" href="https://other.test/page?via=blank" target="_blank"
   style="${box};left:40px;background:#000"></a>
<button id="opener" style="${box};left:400px;background:#fff">open</button>`, `
document.getElementById('opener').addEventListener('click', () => {
  const opened = window.open('https://other.test/next?via=open');
  report('opened', {isNull: opened === null, type: typeof opened});
});
addEventListener('load', () => {
  report('loaded');
  drive('inapp');
});
addEventListener('pageshow', (e) => {
  if (e.persisted) report('loaded', {persisted: true});
});
addEventListener('resize', () => report('resize'));`);
}

// A page that takes its time: nothing for `ms` milliseconds, then its head
// (titled "slow page"), then the rest `ms` later. Reports "loaded" and runs
// channel "inapp" like the other in-app pages.
function slowPage(res, ms) {
  const html = page('slow page', kOtherPageColour, '<p>slow</p>', `
addEventListener('load', () => {
  report('loaded');
  drive('inapp');
});`);
  const split = html.indexOf('<body>');
  setTimeout(() => {
    res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store'});
    res.write(html.slice(0, split));
    setTimeout(() => res.end(html.slice(split)), ms);
  }, ms);
}

// What a page's window.open shows, as a sign-in window would: it reports
// "popup-loaded" {hasOpener}, posts {from: 'popup', host} back to its
// opener, and runs channel "popup". Titled "popup <host>", which names its
// window.
function popupPage(host) {
  return page(`popup ${host}`, '#f0f0f0', '<p>popup</p>', `
addEventListener('load', () => {
  const opener = window.opener;
  if (opener) opener.postMessage({from: 'popup', host: location.host}, '*');
  report('popup-loaded', {hasOpener: opener !== null}).finally(() => drive('popup'));
});`);
}

// An identity provider's sign-in page, as a sign-in through another site
// shows it: a form the user sends (POST) to the provider, which answers
// with a redirect to `back` (the query's), as a provider sends the user
// back to the service. Reports "loaded" and runs channel "signin".
function signInPage(host, back) {
  const target = '/redirect?to=' + encodeURIComponent(back || '/');
  return page(`sign in at ${host}`, '#f0f0f0', `
<form id="form" method="post" action="${target}">
  <input name="user" value="ana">
  <button id="send" style="position:fixed;top:200px;left:100px;width:300px;height:150px">Sign in</button>
</form>`, `
addEventListener('load', () => {
  report('loaded');
  drive('signin');
});`);
}

// A page that takes dropped files itself, as an upload area does: it
// cancels dragover and drop and reports what its drop handler saw as
// "page-drop" {files: names, types, html}; it also reports the shell's
// drop event ("dropped"). Runs channel "inapp" once it has loaded and
// listens.
function uploadPage(host) {
  return page(`${host}/upload`, '#e0e0e0', '<div id="zone">drop here</div>', `
addEventListener('dragover', (e) => e.preventDefault());
addEventListener('drop', (e) => {
  e.preventDefault();
  const data = e.dataTransfer;
  report('page-drop', {files: Array.from(data.files, (f) => f.name),
                       types: Array.from(data.types),
                       html: data.getData('text/html')});
});
addEventListener('load', () => {
  const listening = listenForDrops().catch(() => {});
  listening.then(() => report('loaded')).then(() => drive('inapp'));
});`, kDropListener);
}

// A foreign page that points at the program's local origin in every way a
// page can: two frames, a fetch and a followed link. It reports what the
// fetch gave ("probe"), then follows the link and reports again if it is
// still there ("still-here"). A cross-origin frame's content can't be read
// from the page, but it can be seen: the page is white, so the dark local
// page on screen would show that a frame's load got through.
function probePage() {
  const root = kLocalOrigin + '/';
  const word = kLocalOrigin + '/word';
  return page('probe', '#ffffff', `
<a id="link" href="${root}">local</a>
<iframe id="f1" src="${root}" style="position:fixed;left:40px;top:60px;width:500px;height:400px;border:0"></iframe>
<iframe id="f2" src="${word}" style="position:fixed;left:600px;top:60px;width:500px;height:400px;border:0"></iframe>`, `
async function tryFetch(url) {
  const answer = fetch(url).then(
      async (r) => 'read ' + (await r.text()).length + ' bytes',
      () => 'refused');
  const silence = new Promise((resolve) => setTimeout(() => resolve('no answer'), 3000));
  return Promise.race([answer, silence]);
}
addEventListener('load', async () => {
  const fetched = await tryFetch(${JSON.stringify(root)});
  await report('probe', {fetched});
  document.getElementById('link').click();
  // A followed link would unload this page at once; give it time to.
  setTimeout(() => report('still-here'), 1500);
});`);
}

// Hosts the proxy does not reach, as a proxy answers for a site that is
// down or a name that does not resolve: every *.invalid name, and those a
// stdin line {"unreachable": host, "value": true} names until a line with
// false (each answered by an "unreachable" report).
const unreachable = new Set();
function refuseConnect(host) {
  return unreachable.has(host) || host.endsWith('.invalid');
}

// A stdin line: a host switched off or on (above), or else a command for a
// page (channels.js).
function onLine(line) {
  let message = null;
  try {
    message = JSON.parse(line);
  } catch (e) {
    // queueCommand reports it.
  }
  if (message && typeof message.unreachable === 'string' &&
      typeof message.value === 'boolean') {
    if (message.value) unreachable.add(message.unreachable);
    else unreachable.delete(message.unreachable);
    emit({event: 'unreachable', host: message.unreachable, value: message.value});
    return;
  }
  queueCommand(line);
}

// A page that calls a shell operation as soon as it runs and reports the
// answer as "frame-call" {name, ok, value | error}; `name` comes from the
// query. Meant to be framed by framesPage().
function frameCallPage() {
  return page('frame call', '#ffffff', '', `
const name = new URLSearchParams(location.search).get('name');
window.nuve.invoke('shell.app.name').then(
    (value) => report('frame-call', {name, ok: true, value}),
    (error) => report('frame-call', {name, ok: false, error: String(error)}));`);
}

// Frames of the site, of www, of a foreign site and a sandboxed one inside a
// site page; a site frame inside a foreign page. Each frame reports what
// its call got; the page itself drives channel "main".
function framesPage(host) {
  const frame = (src, name, extra = '') =>
    `<iframe src="${src}?name=${name}" ${extra} style="width:200px;height:100px"></iframe>`;
  const frames = host === 'evil.test'
    ? frame('https://nuve.test/framecall', 'site-in-foreign')
    : frame('/framecall', 'same-origin') +
      frame('https://www.nuve.test/framecall', 'www') +
      frame('https://evil.test/framecall', 'foreign') +
      frame('/framecall', 'sandboxed', 'sandbox="allow-scripts"');
  return page('frames', '#ffffff', frames, "drive('main');");
}

// The addresses that were sent back to themselves once (host + path + query).
const bounced = new Set();

function serve(req, res, scheme, args) {
  const next = args.next;
  const host = (req.headers.host || '').replace(/:\d+$/, '').toLowerCase();
  const url = new URL(req.url, `${scheme}://${host}`);
  emit({event: 'request', method: req.method, scheme, host, path: url.pathname,
    cookie: req.headers.cookie || ''});
  if (url.pathname === '/__command' || url.pathname === '/__command/claim') {
    commandRequest(req, res, url, host);
    return;
  }
  if (req.method === 'POST' && url.pathname === '/__report') {
    receiveReport(req, res, {host, scheme});
    return;
  }
  if (url.pathname === '/set-cookies') {
    // One cookie to keep for a day and one for the session, both out of
    // scripts' reach.
    // `?also=<name>` keeps one more cookie of that name, so that a test can
    // make the engine write its store again.
    const cookies = [
      'kept=1; Max-Age=86400; Path=/; Secure; HttpOnly',
      'session=1; Path=/; Secure; HttpOnly',
    ];
    const also = url.searchParams.get('also');
    if (also && /^\w+$/.test(also)) {
      cookies.push(`${also}=1; Max-Age=86400; Path=/; Secure; HttpOnly`);
    }
    res.writeHead(204, {'Set-Cookie': cookies, 'Cache-Control': 'no-store'});
    res.end();
    return;
  }
  if (url.pathname === '/forgotten-cookie') {
    // A session cookie to set, then to delete (with ?drop).
    res.writeHead(204, {'Set-Cookie': url.searchParams.has('drop')
      ? 'forgotten=; Max-Age=0; Path=/; Secure; HttpOnly'
      : 'forgotten=1; Path=/; Secure; HttpOnly',
    'Cache-Control': 'no-store'});
    res.end();
    return;
  }
  if (url.pathname === '/media/clip.mp4') {
    makeClip(args.dir).then((clip) => sendBytes(req, res, clip, 'video/mp4'), () => {
      res.writeHead(500, {'Content-Type': 'text/plain'});
      res.end('no clip\n');
    });
    return;
  }
  if (url.pathname.startsWith('/download/') && download(res, url)) return;
  // Any address with a `bounce` query answers 302 back to itself the first
  // time it is asked for on its host, and as usual after that.
  if (url.searchParams.has('bounce') && !bounced.has(host + req.url)) {
    bounced.add(host + req.url);
    res.writeHead(302, {'Location': req.url, 'Cache-Control': 'no-store'});
    res.end();
    return;
  }
  if (url.pathname === '/nocontent') {
    res.writeHead(204, {'Cache-Control': 'no-store'});
    res.end();
    return;
  }
  if (url.pathname === '/slow') {
    slowPage(res, Math.min(Number(url.searchParams.get('ms')) || 1000, 20000));
    return;
  }
  if (url.pathname === '/redirect') {
    res.writeHead(302, {'Location': url.searchParams.get('to') || '/', 'Cache-Control': 'no-store'});
    res.end();
    return;
  }
  let html = null;
  if (host === 'nuve.test' || host === 'www.nuve.test') {
    if (url.pathname === '/') html = rootPage(next);
    if (url.pathname === '/upload') html = uploadPage(host);
  } else if (host === 'evil.test') {
    if (url.pathname === '/probe') html = probePage();
    if (url.pathname === '/') html = rootPage('');
  }
  if (url.pathname === '/popup') html = popupPage(host);
  if (url.pathname === '/signin' && !host.endsWith('nuve.test')) {
    html = signInPage(host, url.searchParams.get('back'));
  }
  if (url.pathname === '/framecall') html = frameCallPage();
  if (url.pathname === '/frames') html = framesPage(host);
  if (host in kPageColours && (url.pathname === '/page' || url.pathname === '/next')) {
    html = inappPage(host, url.pathname);
  }
  if (html === null) {
    res.writeHead(404, {'Content-Type': 'text/plain'});
    res.end('not found\n');
    return;
  }
  res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store'});
  res.end(html);
}

// Tests' commands come on stdin, one JSON object a line.
runSite({
  names: kHosts.flatMap((h) => [h, `*.${h}`]),
  caName: 'NUVE e2e test CA',
  handler: (req, res, scheme, args) => serve(req, res, scheme, args),
  onLine,
  refuseConnect,
});
