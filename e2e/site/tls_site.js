'use strict';
// What every site the harness starts has in common (Site::start in
// e2e/harness/harness.cc): the command line `--dir DIR [--next URL]`, a CA
// and a leaf certificate made in DIR with the openssl CLI, DIR/bundle.crt
// (the system's CAs plus the test CA), a loopback proxy that tunnels every
// CONNECT to one local TLS server, reports printed as JSON lines, the first
// line {"event":"listening","port":N,"bundle":...}, and an end when stdin
// ends. The pages are the caller's.

const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const https = require('https');
const net = require('net');
const path = require('path');

const kSystemBundle = '/etc/ssl/certs/ca-certificates.crt';
const kScript = path.basename(process.argv[1] || 'site');

function parseArgs(argv) {
  const args = {dir: '', next: ''};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in args) || i + 1 >= argv.length) {
      throw new Error(`usage: ${kScript} --dir DIR [--next URL]`);
    }
    args[key] = argv[i + 1];
  }
  if (!args.dir) throw new Error('--dir is required');
  return args;
}

function openssl(args, cwd) {
  childProcess.execFileSync('openssl', args, {cwd, stdio: ['ignore', 'ignore', 'pipe']});
}

// A fresh CA for every run, trusted only inside the program's namespace. EC
// keys keep generation in the milliseconds.
function makeCertificates(dir, names, caName) {
  const sans = names.map((name) => `DNS:${name}`).join(',');
  fs.writeFileSync(path.join(dir, 'leaf.ext'),
      'basicConstraints=critical,CA:FALSE\n' +
      'keyUsage=critical,digitalSignature\n' +
      'extendedKeyUsage=serverAuth\n' +
      `subjectAltName=${sans}\n`);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl(['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.crt', '-days', '2',
    '-subj', `/CN=${caName}`,
    '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], dir);
  openssl(['req', ...ec, '-keyout', 'leaf.key', '-out', 'leaf.csr', '-subj', `/CN=${names[0]}`], dir);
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

// A page's POST to /__report: its JSON body with `fields` added, printed;
// then `then(record)` if given, and the page is answered 204.
function receiveReport(req, res, fields, then = null) {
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
    Object.assign(record, fields);
    emit(record);
    if (then) then(record);
    res.writeHead(204);
    res.end();
  });
}

// Serves the site: `handler(req, res, scheme, args)` answers the TLS
// server's requests ('https') and the proxy's plain ones ('http'), `args`
// being the command line's {dir, next}. `names` are the leaf's DNS names
// (the first is its subject), `caName` the CA's. Each non-blank line on
// stdin goes to `onLine`. A CONNECT for which `refuseConnect(hostname, port)`
// is true has its connection closed unanswered: the engine sees the
// connection fail, as for a site it cannot reach (a 502 answer would be
// shown as the site's own empty page). Any failure to start ends the process with 2.
function runSite({names, caName, handler, onLine = null, refuseConnect = null}) {
  try {
    const args = parseArgs(process.argv.slice(2));
    const tls = makeCertificates(args.dir, names, caName);
    const site = https.createServer({key: tls.key, cert: tls.cert},
        (req, res) => handler(req, res, 'https', args));
    site.listen(0, '127.0.0.1', () => {
      const sitePort = site.address().port;
      const proxy = http.createServer((req, res) => handler(req, res, 'http', args));
      // Every CONNECT goes to the one TLS server, whatever host it names: no
      // name is ever resolved.
      proxy.on('connect', (req, client, head) => {
        const target = new URL('http://' + req.url);
        if (refuseConnect && refuseConnect(target.hostname, target.port)) {
          client.destroy();
          return;
        }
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
    // Ends with its parent: stdin is a pipe from the harness, held open for
    // as long as it wants the site.
    let pending = '';
    process.stdin.setEncoding('utf8');
    process.stdin.on('data', (chunk) => {
      pending += chunk;
      for (let end; (end = pending.indexOf('\n')) >= 0;) {
        const line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        if (line.trim() && onLine) onLine(line);
      }
    });
    process.stdin.on('end', () => process.exit(0));
  } catch (e) {
    process.stderr.write(`${kScript}: ${e.message}\n`);
    process.exit(2);
  }
}

module.exports = {emit, receiveReport, runSite};
