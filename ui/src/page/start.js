/* Start-up: binds the frame and the views registered so far, subscribes to the bridge's events
   in a fixed order, starts the background loads and then the views. The last source of app.js. */

function start() {
  bindFrame();
  bindViews();
  evLoad();
  setInterval(evLoad, 15 * 60 * 1000);
  setInterval(() => { if (S && evHasList()) render(); }, 60 * 1000);
  COMP_SHUT = new Set(PageLocalStorage.getJSON('compShut', []));
  listen('net', (ev) => viewsEvent('net', ev));
  listen('launcher_progress', (ev) => viewsEvent('launcher_progress', ev));
  listen('news', () => { if (S) reload().catch(() => {}); });
  listen('game_running', (ev) => { onGameRunning(ev); viewsEvent('game_running', ev); });
  listen('progress', (ev) => viewsEvent('progress', ev));
  listen('update_done', (ev) => viewsEvent('update_done', ev));
  listen('room_join', (ev) => viewsEvent('room_join', ev));
  listen('room_link', roomLink);
  netStatus();
  listen('net_rank', (ev) => { NET_LAST = ev ? ev.payload : null; if (S) render(); });
  const dn = $('diagName');
  if (dn) dn.value = PageLocalStorage.get('diagName') || '';
  reload().then(() => { roomLink(); refresh(); }, () => {});
  launcherCheck();
  setTimeout(() => { if (!relicProbed) { relicProbed = true; relicProbe(); } }, 8000);
  setInterval(() => { if (S && !S.busy) refresh(); launcherCheck(); }, 15 * 60 * 1000);
  listen('live_watch', (ev) => viewsEvent('live_watch', ev));
  const viewsReady = startViews();
  listen('lroom_game', (ev) => viewsEvent('lroom_game', ev));
  listen('nettest', (ev) => viewsEvent('nettest', ev));
  // A message event must not meet the chat before it knows its player and its unsent messages.
  viewsReady.then(() => {
    listen('c_ev', (ev) => viewsEvent('c_ev', ev));
    listen('c_stream', (ev) => viewsEvent('c_stream', ev));
  });
}

start();
