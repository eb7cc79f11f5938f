// The bridge object over the headless program's HTTP interface: commands as POST /bridge/invoke,
// events from the server-sent stream /bridge/events. The page's cookie carries the token.
(() => {
  let source = null;
  const handlers = {};
  function stream() {
    if (source) return source;
    source = new EventSource('/bridge/events');
    return source;
  }
  window.__TEVRA__ = {
    invoke(name, args) {
      return fetch('/bridge/invoke', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, credentials: 'same-origin',
        body: JSON.stringify({ cmd: name, args: args || {} }),
      }).then((r) => r.json(), () => { throw 'the launcher is not reachable'; }).then((a) => {
        if (a && a.ok) return a.value === undefined ? null : a.value;
        throw (a && typeof a.error === 'string') ? a.error : 'the launcher answered nothing';
      });
    },
    listen(name, handler) {
      if (!handlers[name]) {
        handlers[name] = [];
        stream().addEventListener(name, (e) => {
          let payload = null;
          try { payload = JSON.parse(e.data); } catch (err) { payload = null; }
          handlers[name].forEach((h) => h({ event: name, payload }));
        });
      }
      handlers[name].push(handler);
      return Promise.resolve(() => {});
    },
  };
})();
