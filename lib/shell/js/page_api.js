// window.nuve: the page's way to call native commands and to listen for
// native events. Runs at document start in every frame, in the page's own
// world. Calls go to the relay in the shell's private world of the same
// frame as DOM events carrying JSON text; the shell judges each by the
// origin of the frame that made it.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'nuve')) return;

  // Taken before any page script runs, so a page that replaces them later
  // does not break its own calls by accident.
  var doc = document;
  var apply = Reflect.apply;
  var dispatchEvent = EventTarget.prototype.dispatchEvent;
  var addEventListener = EventTarget.prototype.addEventListener;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var isArray = Array.isArray;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var PromiseCtor = Promise;
  var CustomEventCtor = CustomEvent;
  var setTimeoutFn = setTimeout;
  var MutationObserverCtor = MutationObserver;

  var pending = Object.create(null);   // call id -> {resolve, reject}
  var handlers = Object.create(null);  // handler id -> listener entry
  var lastCallId = 0;
  var lastHandlerId = 0;

  function errorText(error) {
    if (typeof error === 'string') return error;
    try {
      if (error && typeof error.message === 'string') return error.message;
      return String(error);
    } catch (e) {
      return 'unknown error';
    }
  }

  function rejected(text) {
    return new PromiseCtor(function (resolve, reject) { reject(text); });
  }

  function resolved(value) {
    return new PromiseCtor(function (resolve) { resolve(value); });
  }

  // Calls made in one task go to the relay together, as one batch, when
  // the task's script is done: calls in flight share one message each way.
  var queued = [];     // call texts of the coming batch
  var queuedIds = [];
  var queueMicrotaskFn = queueMicrotask;

  function flush() {
    var texts = queued;
    var ids = queuedIds;
    queued = [];
    queuedIds = [];
    var detail = texts.length === 1 ? texts[0] : '[' + texts.join(',') + ']';
    listen();
    var event = new CustomEventCtor('__nuve_call',
                                    {detail: detail, cancelable: true});
    // The relay takes the batch by cancelling the event; nobody took it
    // when dispatchEvent returns true.
    var taken = false;
    try {
      taken = !apply(dispatchEvent, doc, [event]);
    } catch (e) {
      taken = false;
    }
    if (taken) return;
    for (var i = 0; i < ids.length; i++) {
      var call = pending[ids[i]];
      if (!call) continue;
      delete pending[ids[i]];
      call.reject('Command ' + call.cmd + ' could not be sent: no native ' +
                  'bridge in this document');
    }
  }

  // Calls native command `cmd` with `args` (any JSON value; undefined means
  // {}). Resolves with the command's JSON result, rejects with a plain
  // string.
  function invoke(cmd, args) {
    if (typeof cmd !== 'string') return rejected('Command name must be a string');
    var argsText = '{}';
    try {
      if (args !== undefined) argsText = stringify(args);
    } catch (e) {
      return rejected('Arguments of command ' + cmd + ' cannot be sent: ' +
                      errorText(e));
    }
    // Functions and symbols (or a toJSON returning them) have no JSON form.
    if (typeof argsText !== 'string')
      return rejected('Arguments of command ' + cmd + ' cannot be sent: ' +
                      'they have no JSON form');

    return new PromiseCtor(function (resolve, reject) {
      var id = ++lastCallId;
      pending[id] = {resolve: resolve, reject: reject, cmd: cmd};
      // The id comes first: the relay and the shell read it from the front.
      if (queued.length === 0) queueMicrotaskFn(flush);
      queued.push('{"id":' + id + ',"cmd":' + stringify(cmd) + ',"args":' +
                  argsText + '}');
      queuedIds.push(id);
    });
  }

  // The relay hands over answers as JSON text:
  // [late, [id, 1, value] or [id, 0, error text], ...], in any order; late
  // counts this document's calls still running, which is the relay's
  // business.
  function onReply(event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var answers;
    try {
      answers = parse(detail);
    } catch (e) {
      return;
    }
    if (!isArray(answers)) return;
    for (var i = 1; i < answers.length; i++) {
      var answer = answers[i];
      if (!isArray(answer)) continue;
      var call = pending[answer[0]];
      if (!call) continue;
      delete pending[answer[0]];
      if (answer[1] === 1) {
        call.resolve(answer[2]);
      } else {
        call.reject(typeof answer[2] === 'string' && answer[2]
                        ? answer[2]
                        : 'Command ' + call.cmd + ' was not answered');
      }
    }
  }

  function reportError(error) {
    // Outside our own stack, so a throwing handler shows in the console and
    // stops no other handler.
    setTimeoutFn(function () { throw error; }, 0);
  }

  // One delivery carries, in order, each event once for all of this
  // document's listeners that it reaches: [{event, ids, payload}, ...].
  function onEvent(event) {
    if (typeof event.detail !== 'string') return;
    var messages;
    try {
      messages = parse(event.detail);
    } catch (e) {
      return;
    }
    if (!isArray(messages)) return;
    for (var m = 0; m < messages.length; m++) {
      var message = messages[m];
      if (message === null || typeof message !== 'object' ||
          !isArray(message.ids)) continue;
      var ids = message.ids;
      for (var i = 0; i < ids.length; i++) {
        var entry = handlers[ids[i]];
        if (!entry || entry.event !== message.event) continue;
        if (entry.once) {
          entry.unlisten().then(undefined, function () {});
        }
        try {
          entry.handler({event: message.event, id: ids[i],
                         payload: message.payload});
        } catch (e) {
          reportError(e);
        }
      }
    }
  }

  function sendUnlisten(entry) {
    return invoke('shell.event.unlisten',
                  {event: entry.event, id: entry.listenerId})
        .then(function () {});
  }

  // Registers `entry` with the shell; resolves when it is registered.
  function attach(entry) {
    entry.listenerId = null;
    return invoke('shell.event.listen',
                  {event: entry.event, target: entry.target,
                   handler: entry.handlerId})
        .then(function (listenerId) {
          entry.listenerId = listenerId;
          if (entry.removed) sendUnlisten(entry).then(undefined, function () {});
        }, function (error) {
          entry.removed = true;
          delete handlers[entry.handlerId];
          throw error;
        });
  }

  function register(event, handler, options, once) {
    if (typeof event !== 'string') return rejected('Event name must be a string');
    if (typeof handler !== 'function')
      return rejected('Event handler must be a function');
    var target = null;
    if (options !== undefined && options !== null) {
      if (typeof options !== 'object') return rejected('Options must be an object');
      if (options.target !== undefined && options.target !== null) {
        if (typeof options.target !== 'string')
          return rejected('Event target must be a string');
        target = options.target;
      }
    }
    var entry = {
      handlerId: ++lastHandlerId,
      event: event,
      target: target,
      handler: handler,
      once: once,
      listenerId: null,
      removed: false,
      unlisten: function () {
        if (entry.removed) return resolved(undefined);
        entry.removed = true;
        delete handlers[entry.handlerId];
        // Not yet registered: done when the registration comes back.
        if (entry.listenerId === null) return resolved(undefined);
        return sendUnlisten(entry);
      }
    };
    // Before the call: an event may arrive before its answer does.
    handlers[entry.handlerId] = entry;
    return attach(entry).then(function () { return entry.unlisten; });
  }

  // A document restored from the back-forward cache was committed anew, and
  // the shell forgot its listeners then: register them again.
  function onPageShow(event) {
    // Only the engine's own restore: a page can make a pageshow event with
    // persisted set, but not one that is trusted.
    if (!event.persisted || !event.isTrusted) return;
    for (var id in handlers) attach(handlers[id]).then(undefined, function () {});
  }

  // document.open() takes every listener off the window and the document,
  // ours too, and the site may call it on an about:blank frame or popup it
  // made: the answers of calls would then reach nobody. So the listeners
  // go on again before each batch is sent (adding one twice adds it once)
  // and whenever the document's children are replaced, which document.open()
  // does before anything can answer a call in flight (a mutation record
  // comes before the next task).
  function listen() {
    apply(addEventListener, window, ['__nuve_reply', onReply, true]);
    apply(addEventListener, window, ['__nuve_event', onEvent, true]);
    apply(addEventListener, window, ['pageshow', onPageShow, true]);
  }
  listen();
  try {
    new MutationObserverCtor(listen).observe(doc, {childList: true});
  } catch (e) {}

  var api = freeze({
    invoke: invoke,
    event: freeze({
      listen: function (event, handler, options) {
        return register(event, handler, options, false);
      },
      once: function (event, handler, options) {
        return register(event, handler, options, true);
      },
      emit: function (event, payload) {
        return invoke('shell.event.emit', {
          event: event,
          payload: payload === undefined ? null : payload
        }).then(function () {});
      },
      emitTo: function (target, event, payload) {
        return invoke('shell.event.emit_to', {
          target: target,
          event: event,
          payload: payload === undefined ? null : payload
        }).then(function () {});
      }
    })
  });
  defineProperty(window, 'nuve', {
    value: api,
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
