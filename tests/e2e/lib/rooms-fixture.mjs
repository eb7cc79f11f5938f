// Game lobbies and launcher rooms as the community service reports them, for the rooms view:
// a lobby list with every kind of card, a launcher-room catalog and a room view.
import { installedStatus, COMPONENTS } from './views-fixture.mjs';

export const ME = '76561198000000001';

// The installed mod with the lobby-join, watch and automatch add-ons on.
export function roomsStatus(extra = {}) {
  const components = COMPONENTS.concat([
    { id: 'roomjoin', name: { en: 'Join a lobby from the launcher' }, description: '', latest: 'roomjoin-1.2', installed: 'roomjoin-1.2', enabled: true, vanilla_ok: true, category: 'network', home: false, conflicts: [], options: [] },
    { id: 'livereplay', name: { en: 'Watch running matches' }, description: '', latest: 'livereplay-0.3', installed: 'livereplay-0.3', enabled: true, vanilla_ok: true, category: 'network', home: false, conflicts: [], options: [] },
  ]);
  return installedStatus({ components, roomjoin_dll: false, ...extra });
}

export const SIGNED_IN = { signed_in: true, configured: true, steam: ME, name: 'Kastor' };

const p = (steam, name, race, extra = {}) => ({ steam, name, race, hero: null, team: 0, host: false, observer: false, country: 'de', rating: 1510, ...extra });

export const LOBBIES = [
  { id: 52176, name: 'Evening 2v2 <b>all welcome</b>', game: 'tevra', mode: '2v2', map: '4p_vandis_ridge', map_title: 'Vandis Ridge', minimap: "mini/4p vandis'ridge).png", cap: 4, free: 1, password: false, exact: true, version: '3.4', observers: 0,
    players: [p('7656001', 'Varro', 'space_marines', { hero: 1, host: true, country: 'ru', rating: 1820 }), p('7656002', 'Lethe', 'eldar', { hero: 0, country: 'UA' }), p('7656003', 'Grimjaw', 'orks', { team: 1, country: 'xx', rating: null })] },
  { id: 52177, name: 'Duel - no rush', game: 'vanilla', mode: '1v1', map: '2p_calderis', map_title: '', cap: 2, free: 0, password: false, exact: false, version: '', observers: 0,
    players: [p('7656004', 'Sable', 'tyranids', { host: true }), p('7656005', 'Quill', 'imperial_guard', { team: 1, country: 'fr' })] },
  { id: 52178, name: 'Clan practice', game: 'tevra', mode: '3v3', map: '6p_argus_wastes', map_title: 'Argus Wastes', cap: 6, free: 3, password: true, exact: true, version: '3.4.0', observers: 3,
    players: [p('7656006', 'Ordo', 'chaos_marines', { host: true }), p('7656007', 'Watcher', 'eldar', { observer: true, country: 'pl' }), p('7656008', 'Nix', null, { team: 1, country: 'se' })] },
  { id: 52179, name: 'Some other mod', game: 'other', mode: '', map: 'strange_place', cap: 0, password: false, exact: false, version: '', observers: 0, players: [p('7656009', 'Other', 't_tau')] },
  { id: 52180, name: 'Balance test', game: 'tevra', mode: '1v1', map: '2p_angel_forest', map_title: 'Angel Forest', cap: 2, free: 1, password: false, exact: true, version: '3.5.0', observers: 0,
    players: [p('7656010', 'Tester', 'z_unecron', { host: true, hero: 2, team: 5 })] },
];

export function liveList(host = 'https://ladder.example') { return { host, rooms: LOBBIES }; }

export const CATALOG = {
  host: 'https://ladder.example',
  maps: {
    '1v1': [{ key: '2p_angel_forest', name: 'Angel Forest' }, { key: '2p_calderis', name: 'Calderis Refinery' }],
    '2v2': [{ key: '4p_vandis_ridge', name: 'Vandis Ridge' }, { key: '4p_ascension', name: 'Ascension Cathedral' }, { key: '4p_scar', name: 'The Scar' }],
    '3v3': [],
  },
  heroes: {
    space_marines: ['Force Commander', 'Apothecary', 'Techmarine'],
    eldar: ['Farseer', 'Warlock', 'Warp Spider Exarch'],
    orks: ['Warboss', 'Kommando Nob', 'Mekboy'],
  },
  race_order: ['space_marines', 'chaos_marines', 'eldar', 'orks', 'tyranids', 'imperial_guard', 't_tau', 'z_unecron', 'ordo_malleus'],
  opts: { win: ['vpc', 'annihilate', 'vpc_hero'], vp: [250, 500, 1000], start: ['fixed', 'random'], res: ['standard', 'high'] },
};

export const LROOM_LIST = [
  { id: 'r7', name: 'Kastor: 2v2', game: 'tevra', ver: '3.4.0', mode: '2v2', map: '4p_vandis_ridge', map_name: 'Vandis Ridge', state: 'lobby', players: 3, cap: 4, names: ['Kastor', 'Varro', 'Lethe'], owner: ME, owner_name: 'Kastor' },
  { id: 'r8', name: 'Late night duel', game: 'vanilla', ver: '', mode: '1v1', map: '2p_calderis', map_name: 'Calderis Refinery', state: 'lobby', players: 2, cap: 2, names: ['Sable', 'Quill'], owner: '7656004', owner_name: 'Sable' },
  { id: 'r9', name: 'Ranked warm-up', game: 'tevra', ver: '3.4.0', mode: '1v1', map: '2p_angel_forest', map_name: '', state: 'playing', players: 2, cap: 2, names: ['Ordo', 'Nix'], owner: '7656006', owner_name: 'Ordo' },
];

const seat = (steam, name, extra = {}) => ({ steam, name, avatar: '', race: 'random', hero: -1, ready: false, here: true, owner: false, spoil: 0, game: '', ...extra });

// The player's own 2v2 room: he owns it, one seat is open, one player's launcher is closed.
export function lroomView(extra = {}) {
  return {
    id: 'r7', name: 'Kastor: 2v2', game: 'tevra', ver: '3.4.0', mode: '2v2', size: 2, map: '4p_vandis_ridge', map_name: 'Vandis Ridge',
    maps: [{ key: '4p_vandis_ridge', name: 'Vandis Ridge' }, { key: '4p_scar', name: 'The Scar' }],
    state: 'lobby', owner: ME, seq: 5, now: Date.now(),
    opts: { win: 'vpc', vp: 500, start: 'fixed', res: 'standard' },
    slots: [
      seat(ME, 'Kastor', { race: 'space_marines', hero: 1, owner: true, ready: true }),
      seat('7656001', 'Varro', { race: 'eldar', hero: 5, ready: false, spoil: 2 }),
      seat('7656002', 'Lethe', { race: 'orks', hero: 0, here: false }),
      null,
    ],
    note: { k: 'unready', who: ['Varro'], why: '', secs: null },
    net: {
      nodes: [{ ip: '10.0.0.1', name: 'Poland' }, { ip: '10.0.0.2', name: 'Germany' }, { ip: '10.0.0.3', name: 'Moscow' }, { ip: '10.0.0.4', name: 'moscow-sorvik' }],
      rows: [
        { steam: ME, ping: { '10.0.0.1': 41, '10.0.0.2': 35, '10.0.0.3': 62 }, raw: { '10.0.0.4': { ms: 80, ok: false } }, via: {}, cost: {}, age: 3 },
        { steam: '7656001', ping: { '10.0.0.2': 48 }, raw: {}, via: { '10.0.0.1': '10.0.0.2' }, cost: { '10.0.0.1': 77 }, age: 10 },
        { steam: '7656002', ping: {}, raw: {}, via: {}, cost: {} },
      ],
      pick: '10.0.0.2', worst: 48, why: 'ok', nq_ignored: false,
    },
    ...extra,
  };
}
