// A scripted back end behind the page's bridge object, put into the page before any page script
// runs. It records every call and subscription in order; tests change its answers and emit
// events through window.__backend.
(() => {
  const seed = window.__backendSeed || {};
  const calls = [];
  const listeners = {};
  const status = Object.assign({
    lang: '', launcher_version: '1.4.26', os: 'linux', game_found: true, steam_found: true,
    game_dir: '/games/Dawn of War II - Retribution', installed_version: '', installed_channel: '',
    channel: 'main', main_channel: 'main', costs: {}, busy: false, game_running: false, last_error: '',
    game_mode: 'tevra', vanilla_offered: false, vanilla: null, config_loaded: false, config: null,
    components: [], cache_mb: 6144, usage_stats: null, mute_mention: null, close_quits: null,
  }, seed.status || {});
  const answers = Object.assign({
    get_status: () => JSON.parse(JSON.stringify(status)),
    refresh: () => JSON.parse(JSON.stringify(status)),
    set_setting: (a) => { if (a && a.key === 'lang') status.lang = a.value; return null; },
    set_tray_labels: () => null,
    events_get: () => null, net_status: () => null, launcher_check: () => null, relic_probe: () => null,
    fb_info: () => ({ id: 'fb-1', name: '' }), c_status: () => ({ signed_in: false, configured: true }),
    room_link_take: () => null, open_url: () => null,
  }, seed.answers || {});
  const backend = {
    calls, status, answers,
    emit(name, payload) { (listeners[name] || []).forEach((h) => h({ event: name, payload })); },
    log() { return calls.map((c) => c.join(' ')); },
  };
  window.__backend = backend;
  window.__TEVRA__ = {
    invoke(name, args) {
      calls.push(['invoke', name]);
      const fn = answers[name];
      if (!fn) return Promise.reject('Command ' + name + ' not found');
      try {
        const v = fn(args);
        if (v && v.__reject) return Promise.reject(v.__reject);
        return Promise.resolve(v === undefined ? null : v);
      } catch (e) {
        return Promise.reject(String(e && e.message ? e.message : e));
      }
    },
    listen(name, handler) {
      calls.push(['listen', name]);
      (listeners[name] = listeners[name] || []).push(handler);
      return Promise.resolve(() => {});
    },
  };
})();
