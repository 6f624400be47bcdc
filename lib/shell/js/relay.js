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

  // Answers are handed to the page as "<id>+<JSON text>" or
  // "<id>-<error text>": no envelope to write here and parse there. The
  // page reads the JSON text and rejects the call if it cannot.
  function answer(id, ok, valueOrError) {
    send('__nuve_reply', id + (ok ? '+' : '-') + valueOrError);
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

  // The page writes each call as {"id":N,"cmd":...,"args":...}; the id is
  // read from the front and the text is posted as it is, with this
  // document's id added as the last member (the last of two equal keys
  // counts). Whether the rest is JSON, the native side decides.
  var CALL_START = /^\{"id":(\d{1,15}),/;

  // Capture on the window: the earliest place a page listener could stop
  // the event.
  window.addEventListener('__nuve_call', function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string' ||
        detail.charAt(detail.length - 1) !== '}')
      return;
    var start = CALL_START.exec(detail);
    if (!start) return;
    event.preventDefault();  // tells the page the call was taken
    var id = start[1];
    // From here on every path answers: a taken call never stays open.
    var posted;
    try {
      // Only subframes pay for reading their ancestors.
      var top = window === window.top;
      // One string: what this world sees of the document, a line each,
      // then the call (see the native side for the format).
      posted = handler.postMessage(
          document.URL + '\n' + self.origin + '\n' + (top ? '1' : '0') +
          '\n' + (top ? '[]' : JSON.stringify(ancestorOrigins())) + '\n' +
          detail.slice(0, -1) + ',"doc":"' + DOC + '"}');
    } catch (e) {
      answer(id, false, errorText(e));
      return;
    }
    Promise.resolve(posted).then(function (value) {
      // A refusal comes as {error: text}, an answer as JSON text.
      if (typeof value === 'string') {
        answer(id, true, value);
      } else if (value !== null && typeof value === 'object' &&
                 typeof value.error === 'string') {
        answer(id, false, value.error);
      } else {
        answer(id, false, '');  // the page names the command
      }
    }, function (error) {
      answer(id, false, errorText(error));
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
