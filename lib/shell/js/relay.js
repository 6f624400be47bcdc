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

  function answer(id, ok, valueOrError) {
    if (ok) {
      send('__nuve_reply',
           '{"id":' + id + ',"ok":true,"value":' + valueOrError + '}');
    } else {
      send('__nuve_reply', JSON.stringify({id: id, ok: false,
                                           error: valueOrError}));
    }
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

  // Capture on the window: the earliest place a page listener could stop
  // the event.
  window.addEventListener('__nuve_call', function (event) {
    if (typeof event.detail !== 'string') return;
    var call;
    try {
      call = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    // The id goes back into the answer's JSON text: only an integer that
    // prints as itself may (1e400 would print as Infinity).
    if (call === null || typeof call !== 'object' ||
        !Number.isSafeInteger(call.id) || typeof call.cmd !== 'string')
      return;
    event.preventDefault();  // tells the page the call was taken
    var id = call.id;
    // From here on every path answers: a taken call never stays open.
    var posted;
    try {
      var body = JSON.stringify({cmd: call.cmd, args: call.args, doc: DOC});
      posted = handler.postMessage({
        body: body,
        url: document.URL,
        origin: self.origin,
        top: window === window.top,
        ancestors: JSON.stringify(ancestorOrigins())
      });
    } catch (e) {
      answer(id, false, errorText(e));
      return;
    }
    Promise.resolve(posted).then(function (value) {
      // A refusal comes as {error: text}.
      if (value !== null && typeof value === 'object' &&
          typeof value.error === 'string') {
        answer(id, false, value.error);
        return;
      }
      // Success is JSON text; it is checked here so that the page's parse
      // of the answer cannot fail and leave the call open.
      var valid = typeof value === 'string';
      if (valid) {
        try {
          JSON.parse(value);
        } catch (e) {
          valid = false;
        }
      }
      if (valid) {
        answer(id, true, value);
      } else {
        answer(id, false, 'Command ' + call.cmd + ' was not answered');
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
