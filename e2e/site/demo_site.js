'use strict';
// The demo site (demo/server.js) as the end-to-end tests drive it: the same
// pages, each with the tests' page script added at its end (report() and
// drive() from channels.js), and the report and command endpoints on every
// host. The service's root page reports "loaded" and drives channel
// "main"; every other page reports "loaded" (also back from the
// back-forward cache, with persisted: true) and drives channel "inapp".
// The demo's own files are served unchanged otherwise.
//
// Usage: node demo_site.js --dir DIR   (as server.js; no --next)

const {commandRequest, kReportScript, queueCommand} = require('./channels');
const {receiveReport, runSite} = require('./tls_site');
const {kHosts, serveDemo} = require('../../demo/server');

function withDriver(html, host, pathname) {
  const channel = host === 'nuve.test' && pathname === '/' ? 'main' : 'inapp';
  const script = `<script>${kReportScript}
addEventListener('load', () => {
  report('loaded').finally(() => drive(${JSON.stringify(channel)}));
});
addEventListener('pageshow', (e) => {
  if (e.persisted) report('loaded', {persisted: true});
});
</script>
`;
  const end = html.lastIndexOf('</body>');
  return end < 0 ? html + script : html.slice(0, end) + script + html.slice(end);
}

function serve(req, res) {
  const host = (req.headers.host || '').replace(/:\d+$/, '').toLowerCase();
  const url = new URL(req.url, 'https://' + (host || 'invalid'));
  if (url.pathname === '/__command' || url.pathname === '/__command/claim') {
    commandRequest(req, res, url, host);
    return;
  }
  if (req.method === 'POST' && url.pathname === '/__report') {
    receiveReport(req, res, {host});
    return;
  }
  serveDemo(req, res, (html) => withDriver(html, host, url.pathname));
}

runSite({
  names: kHosts,
  caName: 'NUVE demo test CA',
  handler: serve,
  onLine: queueCommand,
});
