'use strict';
// Test site for the end-to-end tests and the start-up benchmark.
//
// Makes a CA and a leaf certificate in --dir with the openssl CLI, writes
// --dir/bundle.crt (the system's CAs plus the test CA), then listens on
// loopback:
//   - a proxy that answers CONNECT for every host by tunnelling to one local
//     TLS server, and answers plain-http requests itself;
//   - that TLS server, which serves per-Host pages for nuve.test,
//     www.nuve.test and evil.test.
// With https_proxy pointing at the proxy, these are real https origins for
// the engine. Pages report what they saw by POSTing JSON to their own origin
// at /__report; every report goes to stdout as one JSON line. The first line
// says where the proxy listens: {"event":"listening","port":N,"bundle":...}.
//
// Usage: node server.js --dir DIR [--next URL]
//   --next URL  the site root sends the webview on to URL after its first
//               report (to reach a foreign page from the main webview)

const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const https = require('https');
const net = require('net');
const path = require('path');

const kSystemBundle = '/etc/ssl/certs/ca-certificates.crt';
const kHosts = ['nuve.test', 'www.nuve.test', 'evil.test', 'other.test'];
const kLocalOrigin = 'nuve://localhost';

function parseArgs(argv) {
  const args = {dir: '', next: ''};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in args) || i + 1 >= argv.length) {
      throw new Error('usage: server.js --dir DIR [--next URL]');
    }
    args[key] = argv[i + 1];
  }
  if (!args.dir) throw new Error('--dir is required');
  return args;
}

function openssl(args, cwd) {
  childProcess.execFileSync('openssl', args, {cwd, stdio: ['ignore', 'ignore', 'pipe']});
}

// EC keys keep generation in the milliseconds, so each test gets fresh ones.
function makeCertificates(dir) {
  const sans = kHosts.flatMap((h) => [`DNS:${h}`, `DNS:*.${h}`]).join(',');
  fs.writeFileSync(path.join(dir, 'leaf.ext'),
      'basicConstraints=critical,CA:FALSE\n' +
      'keyUsage=critical,digitalSignature\n' +
      'extendedKeyUsage=serverAuth\n' +
      `subjectAltName=${sans}\n`);
  openssl(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
    '-nodes', '-keyout', 'ca.key', '-out', 'ca.crt', '-days', '2',
    '-subj', '/CN=NUVE e2e test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], dir);
  openssl(['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
    '-nodes', '-keyout', 'leaf.key', '-out', 'leaf.csr', '-subj', '/CN=nuve.test'], dir);
  openssl(['x509', '-req', '-in', 'leaf.csr', '-CA', 'ca.crt', '-CAkey', 'ca.key',
    '-CAcreateserial', '-out', 'leaf.crt', '-days', '2', '-extfile', 'leaf.ext'], dir);
  const system = fs.existsSync(kSystemBundle) ? fs.readFileSync(kSystemBundle, 'utf8') : '';
  const bundle = path.join(dir, 'bundle.crt');
  fs.writeFileSync(bundle, system + '\n' + fs.readFileSync(path.join(dir, 'ca.crt'), 'utf8'));
  return {
    key: fs.readFileSync(path.join(dir, 'leaf.key')),
    cert: fs.readFileSync(path.join(dir, 'leaf.crt')),
    bundle,
  };
}

function emit(record) {
  process.stdout.write(JSON.stringify(record) + '\n');
}

// Script shared by every page: report(event, extra) posts the viewport and
// `extra` to this page's own origin. text/plain keeps it a simple request.
const kReportScript = `
function viewport() {
  return {innerWidth: innerWidth, innerHeight: innerHeight,
          devicePixelRatio: devicePixelRatio, hasNuve: 'nuve' in window,
          href: location.href, origin: location.origin};
}
function report(event, extra) {
  const body = Object.assign({event: event, time: Date.now()}, viewport(), extra || {});
  return fetch('/__report', {method: 'POST', body: JSON.stringify(body), keepalive: true});
}`;

function page(title, background, body, script) {
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>${title}</title>
<style>html,body{margin:0;height:100%;background:${background};color:#000}</style>
</head><body>${body}<script>${kReportScript}\n${script}</script></body></html>
`;
}

// The site root: a flat, distinctive colour so tests can tell it is painted.
// Reports "loaded" once, then "resize" on every resize.
function rootPage(next) {
  return page('NUVE test site', '#20a060', '<div>site root</div>', `
addEventListener('load', () => {
  report('loaded').finally(() => {
    const next = ${JSON.stringify(next)};
    if (next) location.href = next;
  });
});
addEventListener('resize', () => report('resize'));`);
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

function serve(req, res, scheme, next) {
  const host = (req.headers.host || '').replace(/:\d+$/, '').toLowerCase();
  const url = new URL(req.url, `${scheme}://${host}`);
  emit({event: 'request', method: req.method, scheme, host, path: url.pathname});
  if (req.method === 'POST' && url.pathname === '/__report') {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      let record;
      try {
        record = JSON.parse(body);
      } catch (e) {
        record = {event: 'bad-report', body};
      }
      record.host = host;
      record.scheme = scheme;
      emit(record);
      res.writeHead(204);
      res.end();
    });
    return;
  }
  let html = null;
  if (host === 'nuve.test' || host === 'www.nuve.test') {
    if (url.pathname === '/') html = rootPage(next);
  } else if (host === 'evil.test') {
    if (url.pathname === '/probe') html = probePage();
    if (url.pathname === '/') html = rootPage('');
  }
  if (html === null) {
    res.writeHead(404, {'Content-Type': 'text/plain'});
    res.end('not found\n');
    return;
  }
  res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store'});
  res.end(html);
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const tls = makeCertificates(args.dir);
  const site = https.createServer({key: tls.key, cert: tls.cert},
      (req, res) => serve(req, res, 'https', args.next));
  site.listen(0, '127.0.0.1', () => {
    const sitePort = site.address().port;
    const proxy = http.createServer((req, res) => serve(req, res, 'http', args.next));
    // Every CONNECT goes to the one TLS server, whatever host it names: no
    // name is ever resolved.
    proxy.on('connect', (req, client, head) => {
      const upstream = net.connect(sitePort, '127.0.0.1', () => {
        client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
        if (head.length) upstream.write(head);
        upstream.pipe(client);
        client.pipe(upstream);
      });
      upstream.on('error', () => client.destroy());
      client.on('error', () => upstream.destroy());
    });
    proxy.listen(0, '127.0.0.1', () => {
      emit({event: 'listening', port: proxy.address().port, bundle: tls.bundle});
    });
  });
  // Ends with its parent: stdin is a pipe from the harness.
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}

try {
  main();
} catch (e) {
  process.stderr.write(`server.js: ${e.message}\n`);
  process.exit(2);
}
