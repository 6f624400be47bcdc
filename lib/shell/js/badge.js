// navigator.setAppBadge and navigator.clearAppBadge (the Badging API),
// which the engine lacks. Installed after window.nuve, at document start,
// only in documents of the site's own origins (the shell gives the engine
// the list): elsewhere they stay absent. The count goes to the shell as the
// operation "shell.app.set_badge", which the access check judges like any
// other call.
(function () {
  'use strict';
  var proto = window.Navigator && Navigator.prototype;
  if (!proto || 'setAppBadge' in proto) return;  // an engine with its own
  var api = window.nuve;
  if (!api || typeof api.invoke !== 'function') return;

  // Taken before any page script runs.
  var invoke = api.invoke;
  var isFinite = Number.isFinite;
  var trunc = Math.trunc;
  var PromiseCtor = Promise;
  var TypeErrorCtor = TypeError;
  var DOMExceptionCtor = DOMException;
  var defineProperty = Object.defineProperty;
  var MAX = 9007199254740991;  // 2^53 - 1

  function send(count) {
    return invoke('shell.app.set_badge', {count: count}).then(
        function () { return undefined; },
        function (error) {
          throw new DOMExceptionCtor(String(error), 'NotAllowedError');
        });
  }

  function typeError(text) {
    return new PromiseCtor(function (resolve, reject) {
      reject(new TypeErrorCtor(text));
    });
  }

  // The argument is an optional unsigned long long with [EnforceRange], as
  // Web IDL converts one: a value that is no finite number, or whose whole
  // part is below 0 or above 2^53 - 1, is a TypeError; fractions are cut.
  var methods = {
    setAppBadge: function setAppBadge(contents) {
      if (contents === undefined) return send(null);
      var number;
      try {
        // Unary plus is ToNumber: unlike Number(), it refuses a BigInt.
        number = +contents;
      } catch (e) {
        return typeError('setAppBadge: the count cannot be converted to a number');
      }
      if (!isFinite(number))
        return typeError('setAppBadge: the count is not a finite number');
      number = trunc(number);
      if (number < 0 || number > MAX)
        return typeError('setAppBadge: the count is outside 0 to ' + MAX);
      return send(number === 0 ? 0 : number);
    },
    clearAppBadge: function clearAppBadge() {
      return send(0);
    }
  };
  for (var name in methods) {
    defineProperty(proto, name, {
      value: methods[name],
      writable: true,
      enumerable: true,
      configurable: true
    });
  }
})();
