// A launcher configuration and status for the home and add-ons views: three channels (one
// archived), the vanilla offer, and add-ons that exercise grouping, ranking, options and versions.
export const CHANNELS = [
  { id: 'main', name: { en: 'Tevra 3.4', ru: 'Tevra 3.4' }, version: '3.4.0', default: true, description: { en: 'The line most players use' } },
  { id: 'beta', name: { en: 'Tevra 3.5 test' }, version: '3.5.0', badge: { en: 'beta', ru: 'бета' }, description: { en: 'What comes next, for testers' } },
  { id: 'next', name: 'Balance lab', version: '3.6.0', description: 'Experimental balance' },
  { id: 'old', name: 'Tevra 3.2', version: '3.2', archive: true, description: { en: 'An earlier release' } },
];

const relayOptions = [
  { id: 'nearest', name: { en: 'Always use the nearest server' }, on: true, choices: [] },
  { id: 'node', name: { en: 'Server' }, group: { en: 'Route' }, on: false, value: 'auto', choices: [{ value: 'auto', name: { en: 'Automatic' } }, { value: 'de', name: { en: 'Germany' } }] },
  { id: 'log', name: { en: 'Write a route log' }, group: { en: 'Route' }, on: false, choices: [] },
];

// ComponentStatus rows as the back end reports them.
export const COMPONENTS = [
  { id: 'mystery', name: 'Mystery tool', description: 'Not in any list', latest: 'mystery-1.0', installed: '', enabled: false, vanilla_ok: true, category: 'bogus', home: false, conflicts: [], options: [] },
  { id: 'automatch', name: { en: 'Automatch' }, description: { en: 'Finds a game on our servers' }, latest: 'automatch-2.1', installed: 'automatch-2.1', enabled: true, vanilla_ok: false, category: 'network', home: true, conflicts: [], options: [] },
  { id: 'relay', name: { en: 'Relay' }, description: { en: 'Carries your games through our relay servers' }, latest: 'relay-1.2.0', installed: 'relay-1.2.0', enabled: true, vanilla_ok: true, vanilla_installed: 'relay-1.1.0', category: 'network', home: true, conflicts: [], options: relayOptions },
  { id: 'relay_r2', name: { en: 'Relay, second route' }, description: { en: 'A spare route' }, latest: 'relay-0.3', installed: '', enabled: false, vanilla_ok: true, category: 'network', home: false, conflicts: [], options: [] },
  { id: 'steamkeep', name: { en: 'Steam keeper' }, description: { en: 'Keeps the Steam session' }, latest: 'steamkeep-1.0', installed: 'steamkeep-1.0', enabled: true, vanilla_ok: true, category: 'fixes', order: 5, home: false, conflicts: [], options: [] },
  { id: 'crashlog', name: { en: 'Crash log' }, description: { en: 'Writes a report when the game crashes' }, latest: 'crashlog-1.4', installed: 'crashlog-1.4', enabled: true, vanilla_ok: true, category: 'fixes', home: false, conflicts: [], options: [] },
  { id: 'vizuverodi', name: { en: 'Unit markers (vizuverodi)' }, description: { en: 'Marks veterans and heroes on the field' }, latest: 'vizuverodi-0.10.1', installed: 'vizuverodi-0.10.1', enabled: true, vanilla_ok: true, category: 'interface', home: true, conflicts: [], options: [] },
  { id: 'matchtimer', name: { en: 'Match timer' }, description: { en: 'A clock in the corner' }, latest: 'matchtimer-1.0', installed: '', enabled: false, vanilla_ok: true, category: 'interface', home: false, conflicts: [], options: [] },
  { id: 'reverse', name: { en: 'Reverse move' }, description: { en: 'Units back off without turning' }, latest: 'reverse-0.5', installed: 'reverse-0.5', enabled: true, vanilla_ok: false, category: 'gameplay', home: false, conflicts: [], options: [] },
  { id: 'netprobe', name: { en: 'Network probe' }, description: { en: 'Measures the route to the lobby' }, latest: 'netprobe-0.1', installed: '', enabled: false, vanilla_ok: true, category: 'experiment', home: false, conflicts: [], options: [] },
  { id: 'oldtool', name: { en: 'Withdrawn tool' }, description: { en: 'Gone' }, latest: 'oldtool-off', installed: '', enabled: false, vanilla_ok: true, category: 'interface', home: true, conflicts: [], options: [] },
];

// The configuration's own add-on records (what the change marks compare).
export function configComponents(components = COMPONENTS) {
  return components.map((c) => ({
    id: c.id, name: c.name, version: c.latest, category: c.category,
    options: (c.options || []).map((o) => ({ id: o.id, name: o.name, choices: o.choices })),
  }));
}

export function config(extra = {}) {
  return {
    channels: CHANNELS, update_text: null,
    launch: { linux: { program: 'steam', args: ['-applaunch', '56400'], hint: null } },
    game: { store_url: 'steam://store/56400', requirements: null },
    components: configComponents(), ...extra,
  };
}

// An installed, in-line main channel with the vanilla offer.
export function installedStatus(extra = {}) {
  return {
    config_loaded: true, config: config(), installed_version: '3.4.0', installed_channel: 'main', channel: 'main',
    main_channel: 'main', costs: { '3.4.0': 0, '3.5.0': 1500000, '3.2': 0 },
    components: COMPONENTS, old_copies: [], mode_sync: false,
    vanilla_offered: true, vanilla: { name: null, description: null }, ...extra,
  };
}
