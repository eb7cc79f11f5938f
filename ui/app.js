// A first page: shows the launcher's version and its status report.
'use strict';
const BRIDGE = window.__TEVRA__ || null;
const invoke = BRIDGE ? BRIDGE.invoke.bind(BRIDGE)
  : (name) => Promise.reject('the launcher bridge is not available: ' + name);
const listen = BRIDGE ? BRIDGE.listen.bind(BRIDGE) : () => {};

function show(id, text) { document.getElementById(id).textContent = text; }

function load() {
  return invoke('get_status').then((st) => {
    show('hdrVer', st && st.launcher_version ? 'v' + st.launcher_version : '');
    show('statusText', 'get_status answered');
    show('status', JSON.stringify(st, null, 2));
  }, (e) => show('statusText', String(e)));
}

listen('room_link', (ev) => show('statusText', 'link: ' + JSON.stringify(ev.payload)));
load();
