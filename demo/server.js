'use strict';
// The demo site: the service's pages (demo/site/, at https://nuve.test/ and
// https://www.nuve.test/) and an outside site for its links
// (demo/elsewhere/, at https://elsewhere.test/), served over https from
// loopback through the same proxy and private CA as the end-to-end tests'
// site (e2e/site/tls_site.js). scripts/demo starts it and the program.
//
// Usage: node demo/server.js --dir DIR
//   prints {"event":"listening","port":N,"bundle":DIR/bundle.crt} and serves
//   until its stdin ends.

const fs = require('fs');
const path = require('path');
const {runSite} = require('../e2e/site/tls_site');

// Host -> the folder its files come from.
const kFolders = {
  'nuve.test': path.join(__dirname, 'site'),
  'www.nuve.test': path.join(__dirname, 'site'),
  'elsewhere.test': path.join(__dirname, 'elsewhere'),
};
const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
};

// The file a request names, or null: "/" is index.html, "/a" is a.html,
// and nothing outside the host's folder is ever named.
function demoFile(host, pathname) {
  const folder = kFolders[host];
  if (!folder) return null;
  let name;
  try {
    name = decodeURIComponent(pathname);
  } catch (e) {
    return null;
  }
  if (name.endsWith('/')) name += 'index.html';
  if (!path.extname(name)) name += '.html';
  const file = path.resolve(folder, '.' + path.posix.normalize('/' + name));
  if (!file.startsWith(folder + path.sep)) return null;
  return fs.existsSync(file) && fs.statSync(file).isFile() ? file : null;
}

// Answers a request with its file; `html(text, host)` may rewrite a page
// before it goes out (the end-to-end tests add their driver this way).
function serveDemo(req, res, html = (text) => text) {
  const host = (req.headers.host || '').replace(/:\d+$/, '').toLowerCase();
  const url = new URL(req.url, 'https://' + (host || 'invalid'));
  const file = req.method === 'GET' ? demoFile(host, url.pathname) : null;
  if (!file) {
    res.writeHead(404, {'Content-Type': 'text/plain'});
    res.end('not found\n');
    return;
  }
  const type = kTypes[path.extname(file)] || 'application/octet-stream';
  let body = fs.readFileSync(file);
  if (path.extname(file) === '.html') body = html(body.toString('utf8'), host);
  res.writeHead(200, {'Content-Type': type, 'Cache-Control': 'no-store'});
  res.end(body);
}

const kHosts = Object.keys(kFolders);

module.exports = {kHosts, serveDemo};

if (require.main === module) {
  runSite({
    names: kHosts,
    caName: 'NUVE demo CA',
    handler: (req, res) => serveDemo(req, res),
  });
}
