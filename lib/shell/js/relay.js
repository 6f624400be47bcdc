// The bridge relay. Runs at document start in every frame, in the shell's
// private script world, which page scripts cannot reach. It takes its own
// document's calls (DOM events carrying JSON text), stamps each with what
// this world sees of this document — its address, its origin, whether it is
// the top frame and the origins of the frames around it — posts them to the
// native handler and hands the answers back. A frame cannot post through
// another frame's relay: the events it can dispatch reach only documents
// of its own origin. Native events for the top document come in through
// __nuveDeliver.
(function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers &&
                window.webkit.messageHandlers.nuve;
  if (!handler) return;

  // Names this document: script evaluated around a navigation can land in
  // the next document, which must ignore what was meant for this one.
  var DOC = (function () {
    var bytes = new Uint8Array(16);
    if (window.crypto && window.crypto.getRandomValues) {
      window.crypto.getRandomValues(bytes);
    } else {
      for (var i = 0; i < bytes.length; i++) bytes[i] = Math.random() * 256;
    }
    var text = '';
    for (var j = 0; j < bytes.length; j++)
      text += (bytes[j] + 256).toString(16).slice(1);
    return text;
  })();

  function send(type, detail) {
    document.dispatchEvent(new CustomEvent(type, {detail: detail}));
  }

  // The origins of the frames this document sits in, nearest first, the
  // top document's last; readable across origins, and untouched by page
  // scripts in this world.
  function ancestorOrigins() {
    var list = location.ancestorOrigins;
    var origins = [];
    if (list) {
      for (var i = 0; i < list.length; i++) origins.push(String(list[i]));
    }
    return origins;
  }

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  // How many openers lead from this frame's top window to one that no page
  // opened. A popup's page posts to the handler of the webview that opened
  // it; this tells the native side which of them it is. Read as this world
  // sees them: a page can only cut its opener off, never name another.
  function openerDepth() {
    var depth = 0;
    try {
      for (var w = window.top; w.opener && depth < 64; w = w.opener.top)
        depth++;
    } catch (e) {}
    return depth;
  }

  // A document that set document.domain to a parent domain shares its
  // window with every frame of that domain that does the same, which can
  // then call through its window.nuve: such a document has no origin of
  // its own any more, and says "null", which the shell refuses. (Setting
  // it to its own host changes nothing one can read, and stays admitted.)
  function ownOrigin() {
    return document.domain === location.hostname ? self.origin : 'null';
  }

  // What this world sees of the document, a line each (see the native side
  // for the format); then the calls, or nothing for a wait. All but the
  // address and the opener depth stay as they are for the document's life
  // (its origin, whether it is the top frame, the frames around it), so
  // they are read once; the address can change without a new document
  // (history.pushState), and a page can cut its opener off.
  var stamps = null;
  function post(body) {
    if (stamps === null) {
      var top = window === window.top;
      stamps = '\n' + (top ? '1' : '0') + '\n' +
               (top ? '[]' : JSON.stringify(ancestorOrigins())) + '\n' + DOC +
               '\n';
    }
    return handler.postMessage(document.URL + '\n' + ownOrigin() + stamps +
                               openerDepth() + '\n' + body);
  }

  // The page writes a call as {"id":N,"cmd":...,"args":...} and a batch as
  // an array of them. Whether the rest is JSON, the native side decides.
  var CALL_START = /^\[?\{"id":\d{1,15},/;
  // Every call id in a batch, for answering a batch the native side could
  // not take. A page that nests such text in its own arguments only gets
  // its own calls failed.
  var CALL_IDS = /(?:^|[\[,])\{"id":(\d{1,15}),/g;

  // Answers come as JSON text [late, [id, ok, value or error], ...] and go
  // to the page as they are. While late (this document's calls still
  // running in the shell) is not 0, one wait at a time fetches their
  // answers: a batch is answered at once with what is done, never held for
  // a slow command.
  var waiting = false;
  function deliver(answers) {
    send('__nuve_reply', answers);
    if (answers.charAt(1) !== '0' && !waiting) {
      waiting = true;
      var fetched;
      try {
        fetched = post('');
      } catch (e) {
        waiting = false;
        return;
      }
      Promise.resolve(fetched).then(function (value) {
        waiting = false;
        if (typeof value === 'string') deliver(value);
      }, function () {
        waiting = false;
      });
    }
  }

  function fail(body, error) {
    var answers = [0];
    CALL_IDS.lastIndex = 0;
    for (var found; (found = CALL_IDS.exec(body)) !== null;)
      answers.push([Number(found[1]), 0, error]);
    send('__nuve_reply', JSON.stringify(answers));
  }

  // Capture on the window: the earliest place a page listener could stop
  // the event.
  window.addEventListener('__nuve_call', function (event) {
    var body = event.detail;
    if (typeof body !== 'string' || !CALL_START.test(body)) return;
    var last = body.charAt(body.length - 1);
    if (last !== (body.charAt(0) === '[' ? ']' : '}')) return;
    event.preventDefault();  // tells the page the calls were taken
    // From here on every path answers: a taken call never stays open.
    var posted;
    try {
      posted = post(body);
    } catch (e) {
      fail(body, errorText(e));
      return;
    }
    Promise.resolve(posted).then(function (value) {
      // A refusal of the whole message comes as {error: text}.
      if (typeof value === 'string') {
        deliver(value);
      } else if (value !== null && typeof value === 'object' &&
                 typeof value.error === 'string') {
        fail(body, value.error);
      } else {
        fail(body, '');  // the page names the command
      }
    }, function (error) {
      fail(body, errorText(error));
    });
  }, true);

  Object.defineProperty(window, '__nuveDeliver', {
    value: function (doc, eventText) {
      if (doc !== DOC || typeof eventText !== 'string') return;
      send('__nuve_event', eventText);
    },
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
