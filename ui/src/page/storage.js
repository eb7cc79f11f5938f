/* Local storage (PageLocalStorage): what the page keeps between runs. */

// Every key the page keeps between runs. Storage may be missing or refuse writes: every access
// is guarded and the page then runs with the defaults.
const PageLocalStorage = {
  keys: ['compShut', 'onShut', 'diagName', 'chRoom', 'chOut', 'chNoAuto', 'ntMode', 'ntVpn'],
  get(key) {
    try { const v = window.localStorage.getItem(key); return v == null ? null : v; } catch (e) { return null; }
  },
  set(key, value) {
    try { window.localStorage.setItem(key, String(value)); } catch (e) { /* runs with defaults */ }
  },
  remove(key) {
    try { window.localStorage.removeItem(key); } catch (e) { /* runs with defaults */ }
  },
  getJSON(key, fallback) {
    const raw = this.get(key);
    if (raw == null) return fallback;
    try { const v = JSON.parse(raw); return v == null ? fallback : v; } catch (e) { return fallback; }
  },
  setJSON(key, value) { this.set(key, JSON.stringify(value)); },
};
