/* The page's bridge object for a browser that opened the headless program's page: the HTTP shell
   serves it as "/bridge.js", which the page loads before its own scripts (the desktop program
   serves a file of that name that does nothing, its bridge being put in by the shell). Same
   interface as the desktop bridge: `window.__TEVRA__.invoke(name, args)` and
   `window.__TEVRA__.listen(name, handler)`; commands go to POST /bridge/invoke and events come
   from the stream /bridge/events, both authorised by the cookie that opening /?token=TOKEN set.
   The build makes it a string of the program (shell/CMakeLists.txt). */
(function () {
  'use strict';
  if (window.__TEVRA__) return;
  var listeners = Object.create(null);
  var source = null;
  function invoke(name, args) {
    var body;
    try {
      body = JSON.stringify({ cmd: String(name), args: args === undefined || args === null ? {} : args });
    } catch (e) {
      return Promise.reject('the arguments cannot be sent: ' + e);
    }
    return fetch('/bridge/invoke', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, credentials: 'same-origin', body: body
    }).then(function (r) { return r.json(); }, function () { throw 'the launcher is not reachable'; })
      .then(function (answer) {
        if (answer && answer.ok) return answer.value === undefined ? null : answer.value;
        throw (answer && typeof answer.error === 'string') ? answer.error : 'the launcher answered nothing';
      });
  }
  function stream() {
    if (!source) source = new EventSource('/bridge/events');
    return source;
  }
  function listen(name, fn) {
    var key = String(name);
    if (!listeners[key]) {
      listeners[key] = [];
      stream().addEventListener(key, function (e) {
        var payload = null;
        try { payload = JSON.parse(e.data); } catch (err) { payload = null; }
        var list = listeners[key].slice();
        for (var i = 0; i < list.length; i++) {
          try { list[i]({ event: key, payload: payload }); } catch (err) { console.error(err); }
        }
      });
    }
    listeners[key].push(fn);
    return Promise.resolve(function () {
      var list = listeners[key] || [];
      var i = list.indexOf(fn);
      if (i >= 0) list.splice(i, 1);
    });
  }
  Object.defineProperty(window, '__TEVRA__', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false, configurable: false, enumerable: false
  });
})();
