// Pasted images. Runs at document start in every frame, in the shell's
// private script world. When the clipboard holds an image and no text, the
// engine gives the page a paste event with nothing in it (WebKitGTK 2.50):
// this world hears that same event, asks the native side for the image and
// hands it to the element the paste went to as a second paste event whose
// clipboardData holds it as one File, "image.png" (image/png). Only the
// user's own paste asks: a page can neither dispatch a trusted event nor
// reach this world's handler. An engine that gives the page the image
// itself gets no second event.
(function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers &&
                window.webkit.messageHandlers.nuvePaste;
  if (!handler) return;

  function bytesOf(base64) {
    var text = atob(base64);
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  function deliver(target, base64) {
    if (typeof base64 !== 'string' || base64 === '' || !target.isConnected)
      return;
    var transfer = new DataTransfer();
    transfer.items.add(new File([bytesOf(base64)], 'image.png',
                                {type: 'image/png'}));
    target.dispatchEvent(new ClipboardEvent('paste', {
      clipboardData: transfer, bubbles: true, cancelable: true,
      composed: true}));
  }

  window.addEventListener('paste', function (event) {
    if (!event.isTrusted) return;
    var data = event.clipboardData;
    if (data && (data.types.length > 0 || data.files.length > 0)) return;
    var target = event.target;
    if (!target || typeof target.dispatchEvent !== 'function') return;
    handler.postMessage('image').then(function (base64) {
      deliver(target, base64);
    }, function () {});
  }, true);
})();
