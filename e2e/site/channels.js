'use strict';
// The pages' side of the test site's protocol, shared by every site the
// end-to-end tests drive (server.js, demo_site.js): the script a page runs
// to report what it saw and to take the tests' commands (kReportScript,
// with report() and drive()), and the command channels behind it (see
// server.js for how a command is queued, offered and claimed).

const {emit} = require('./tls_site');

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
}
function pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
// Runs the test's commands for this channel until the page goes away.
async function drive(channel) {
  const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;
  const query = '?channel=' + encodeURIComponent(channel);
  for (;;) {
    let command;
    try {
      const offer = await fetch('/__command' + query, {cache: 'no-store'});
      if (offer.status === 204) continue;  // nothing yet: ask again
      if (!offer.ok) throw new Error('offer ' + offer.status);
      command = await offer.json();
      const claim = await fetch('/__command/claim' + query + '&id=' + command.id,
                                {method: 'POST', cache: 'no-store'});
      if (!claim.ok) continue;  // another page of the channel took it
    } catch (e) {
      // Aborted (the page is leaving, or was in the back-forward cache) or
      // refused: ask again, gently.
      await pause(200);
      continue;
    }
    let outcome;
    try {
      const value = await new AsyncFunction(command.script)();
      outcome = {ok: true, value: value};
    } catch (e) {
      outcome = {ok: false, error: typeof e === 'string' ? e : String(e),
                 errorType: typeof e};
    }
    try {
      JSON.stringify(outcome);
    } catch (e) {
      outcome = {ok: false, error: 'the result cannot be sent: ' + e, errorType: 'harness'};
    }
    // The report is a keepalive request, so that a result reaches the site
    // even when the command sent the page away; but when the window stops
    // a navigation the page started (a link or form the shell sends to the
    // desktop's browser), the engine cancels the page's own requests and a
    // keepalive one then never settles. So do not wait on it for long.
    await Promise.race([
      report('result', Object.assign({id: command.id, channel: channel}, outcome))
          .catch(() => {}),
      pause(1000),
    ]);
  }
}`;

// ---- the command channels ---------------------------------------------------

const kPollMs = 20000;  // a held poll is answered 204 after this
const channels = new Map();  // name -> {queue: [{id, script}], polls: Set<res>}

function channel(name) {
  if (!channels.has(name)) channels.set(name, {queue: [], polls: new Set()});
  return channels.get(name);
}

// Offers the channel's oldest unclaimed command to every held poll.
function offer(ch) {
  if (ch.queue.length === 0) return;
  const body = JSON.stringify(ch.queue[0]);
  for (const res of ch.polls) {
    res.writeHead(200, {'Content-Type': 'application/json', 'Cache-Control': 'no-store'});
    res.end(body);
  }
  ch.polls.clear();
}

function queueCommand(line) {
  let command;
  try {
    command = JSON.parse(line);
  } catch (e) {
    emit({event: 'bad-command', line});
    return;
  }
  if (typeof command.channel !== 'string' || typeof command.script !== 'string') {
    emit({event: 'bad-command', line});
    return;
  }
  const ch = channel(command.channel);
  ch.queue.push({id: command.id, script: command.script});
  emit({event: 'command-queued', channel: command.channel, id: command.id});
  offer(ch);
}

function commandRequest(req, res, url, host) {
  const name = url.searchParams.get('channel') || '';
  const ch = channel(name);
  if (url.pathname === '/__command/claim') {
    // The first claim takes the command off the queue; any later one (a
    // second page of the channel, or a page that was offered it before)
    // is told no.
    const id = Number(url.searchParams.get('id'));
    const index = ch.queue.findIndex((c) => c.id === id);
    if (index >= 0) ch.queue.splice(index, 1);
    emit({event: 'command-claimed', channel: name, id, host, won: index >= 0});
    res.writeHead(index >= 0 ? 200 : 409, {'Cache-Control': 'no-store'});
    res.end();
    req.resume();
    return;
  }
  ch.polls.add(res);
  const timer = setTimeout(() => {
    if (!ch.polls.delete(res)) return;
    res.writeHead(204, {'Cache-Control': 'no-store'});
    res.end();
  }, kPollMs);
  // A page that goes away abandons its poll; the command stays queued.
  res.on('close', () => {
    clearTimeout(timer);
    ch.polls.delete(res);
  });
  offer(ch);
}

module.exports = {commandRequest, kReportScript, queueCommand};
