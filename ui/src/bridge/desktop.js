/* The page's bridge object in the desktop program, which puts this script into the page before
   any page script runs: `window.__TEVRA__.invoke(name, args)` and
   `window.__TEVRA__.listen(name, handler)`. Commands go to the script message handler "tevra" as
   JSON text; its reply is the JSON text {"ok": true, "value": V} or {"ok": false, "error": TEXT}.
   Events arrive through `__deliver`, which the shell calls with the event's name and JSON text as
   arguments, never as script text. The build makes it a string of the program
   (shell/CMakeLists.txt). */
(function () {
  'use strict';
  if (window.__TEVRA__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tevra;
  if (!handler) return;
  var listeners = Object.create(null);
  function invoke(name, args) {
    var message;
    try {
      message = JSON.stringify({ cmd: String(name), args: args === undefined || args === null ? {} : args });
    } catch (e) {
      return Promise.reject('the arguments cannot be sent: ' + e);
    }
    return handler.postMessage(message).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }
  function listen(name, fn) {
    var key = String(name);
    (listeners[key] = listeners[key] || []).push(fn);
    return Promise.resolve(function () {
      var list = listeners[key] || [];
      var i = list.indexOf(fn);
      if (i >= 0) list.splice(i, 1);
    });
  }
  function deliver(name, data) {
    var list = (listeners[name] || []).slice();
    var payload = JSON.parse(data);
    for (var i = 0; i < list.length; i++) {
      try { list[i]({ event: name, payload: payload }); } catch (e) { console.error(e); }
    }
  }
  Object.defineProperty(window, '__TEVRA__', {
    value: Object.freeze({ invoke: invoke, listen: listen, __deliver: deliver }),
    writable: false, configurable: false, enumerable: false
  });
})();
