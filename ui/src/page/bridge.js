/* The bridge to the back end: `invoke` for commands, `listen` for the events it sends. */

// The shell puts its bridge object into the page before any page script runs. Without it the
// page still draws its frame, and every call rejects with a plain text like the back end's own.
const BRIDGE = window.__TEVRA__ || null;
const invoke = BRIDGE && typeof BRIDGE.invoke === 'function'
  ? BRIDGE.invoke.bind(BRIDGE)
  : (name) => Promise.reject('the launcher bridge is not available: ' + name);
const listen = BRIDGE && typeof BRIDGE.listen === 'function'
  ? BRIDGE.listen.bind(BRIDGE)
  : () => {};

// The back end rejects with a plain English text; a shim may hand over an Error instead.
function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}
