// Answers of the back end for the Settings panes and the Home view's news, events, announcements
// and banners: key bindings, server reports, the publisher probe and a configuration with posts.
import { installedStatus, config } from './views-fixture.mjs';

const b = (scope, name, value, def, section, group) => ({ scope, name, value, default: def ?? value, section, group });

// A HotkeysView: the grid table, the main commands, race repairs (three on P, one on K) and a few
// race keys with sections.
export function hotkeysView(extra = {}) {
  const bindings = [];
  for (let i = 1; i <= 7; i++) bindings.push(b('grid', 'AB_key_' + i, 'QWERTYU'[i - 1], null, 'Grid', 'grid'));
  for (let r = 1; r <= 3; r++) for (let c = 1; c <= 7; c++) bindings.push(b('grid', `UC_Row${r}_Col${c}`, ['ASDFGHJ', 'ZXCVBNM', '1234567'][r - 1][c - 1], null, 'Grid', 'grid'));
  const main = { attack: 'A', retreat: 'R', repair: 'P', reinforce: 'E', overwatch: 'Control+E', halt: 'H', stance: 'Alt+S', select_all: 'Control+A', select_hero: 'F1' };
  for (const [name, key] of Object.entries(main)) bindings.push(b('', name, key, null, 'Commands', 'main'));
  bindings.push(b('', 'sm_repair_pvp', 'P', null, 'Space Marines: unit abilities', 'space_marines'));
  bindings.push(b('', 'ork_repair', 'P', null, 'Orks: unit abilities', 'orks'));
  bindings.push(b('', 'eld_repair', 'K', null, 'Eldar: unit abilities', 'eldar'));
  bindings.push(b('', 'tau_repair', 'P', null, 'Tau: unit abilities', 't_tau'));
  bindings.push(b('', 'sm_build_scouts', 'S', null, 'Space Marines: unit creation', 'space_marines'));
  bindings.push(b('', 'sm_hero_wargear', 'W', null, 'Space Marines: hero wargear', 'space_marines'));
  bindings.push(b('', 'necron_warriors', 'N', null, 'Necrons: unit creation', 'z_unecron'));
  bindings.push(b('', 'observer_toggle_ui', 'F10', null, 'Observer', 'observer'));
  return { bindings, grid: false, ...extra };
}

export const NET_REPORT = {
  data: { checked: true, list: [{ base: 'https://mirror-a.example/tevra', ms: 120, err: '' }, { base: 'https://files.r2.dev/x', ms: null, err: 'timeout' }] },
  api: { checked: true, list: [{ base: 'https://api.tevra.example', ms: null, err: 'refused' }, { base: 'https://api2.tevra.example', ms: 88, err: '' }] },
};

export const RELIC_TROUBLE = { relays: ['10.0.0.1', '10.0.0.2', '10.0.0.3'], relays_ms: [-1, 250, -1], median_ms: 250, closed: 2, stream_ok: true, stream_kb: 64, stream_s: 1.2, problem: true, why: 'ports closed' };

export function gameNetReport() {
  return {
    skipped: false, ts: 1765706400, port: 6112, list: 'ladder', nearest: '10.1.0.2', relic: RELIC_TROUBLE,
    nodes: [
      { ip: '10.1.0.1', name: 'Warsaw', udp: { ms: 41, usable: true, got: 20, n: 20, tail: 0 }, tcp: { state: 'ok', kb: 512 } },
      { ip: '10.1.0.2', name: 'Frankfurt', udp: { ms: 23, usable: true, got: 20, n: 20, tail: 0 }, tcp: { state: 'cut', kb: 33 } },
      { ip: '10.1.0.3', name: 'Moscow', udp: { ms: null, usable: false, got: 0, n: 20, tail: 0 }, tcp: { state: 'none', kb: 0 } },
    ],
    lobby: {
      pick: 1,
      servers: [
        { host: 'lobby1.tevra.example', port: 27000, ip: '10.2.0.1', state: 'cut', connect_ms: 40, stream: true, bytes: 33000, stream_ms: 2345 },
        { host: 'lobby2.tevra.example', port: 27000, ip: '10.2.0.2', state: 'ok', connect_ms: 55, stream: true, bytes: 65536, stream_ms: 3000 },
        { host: 'lobby3.tevra.example', port: 27000, ip: 'lobby3.tevra.example', state: 'dns', connect_ms: 0, stream: true, bytes: 0, stream_ms: 0 },
      ],
    },
  };
}

const DAY = (offset) => new Date(Date.UTC(2026, 11, 14 + offset)).toISOString().slice(0, 10);

// The clock of the tests that use one stands at 2026-12-14 10:00 UTC.
export function newsConfig(extra = {}) {
  return config({
    news: [
      { title: { en: 'Tevra 3.4 is out', ru: 'Вышла Tevra 3.4' }, text: { en: 'New balance, two maps and the relay add-on.\nThanks to all testers.', ru: 'Новый баланс, две карты и ретранслятор.\nСпасибо всем тестерам.' }, date: DAY(-1), url: 'https://tevra.example/news/34' },
      { title: 'Launcher 1.4.20', text: 'Faster downloads.', date: DAY(-3), url: 'https://tevra.example/tevra/' },
      { title: '<img src=x onerror=alert(1)>', text: 'Markup stays text <b>here</b>', date: DAY(-5) },
    ],
    announcements: [
      { id: 'tourney', text: { en: 'Winter cup: sign up until Friday', ru: 'Зимний кубок: запись до пятницы' }, style: 'accent', until: DAY(0), url: 'https://tevra.example/cup' },
      { id: 'old', text: 'Yesterday only', style: 'warning', until: DAY(-1) },
    ],
    links: [
      { title: 'Discord', url: 'https://discord.example/tevra' },
      { title: { en: 'Ladder', ru: 'Рейтинг' }, url: 'https://tevra.example/ladder' },
    ],
    ...extra,
  });
}

export function newsStatus(extra = {}) {
  return installedStatus({
    config: newsConfig(),
    release_news: [
      { date: DAY(-3), ts: '2', title: 'Launcher 1.4.20', version: '1.4.20', kind: 'launcher', items: ['Faster downloads'], items_ru: [] },
      { date: DAY(-3), ts: '1', title: 'Patches 1.4.20', version: '1.4.20', kind: 'patches', items: ['One', 'Two', 'Three', 'Four'], items_ru: ['Один', 'Два', 'Три', 'Четыре'] },
    ],
    dismissed: [], cache_mb: 6144, usage_stats: null, mute_mention: true, close_quits: null, extra_mirror: '', mirror_count: 3, lan_share: null,
    ...extra,
  });
}

// Events relative to the tests' clock: on now, in 25 minutes, in 90 minutes, in 3 hours.
export function events(now = Date.parse('2026-12-14T10:00:00Z')) {
  const at = (min) => new Date(now + min * 60000).toISOString();
  return [
    { id: 'a', title: { en: 'Cup final', ru: 'Финал кубка' }, start: at(-10), end: at(60), info: { en: ['Best of five', 'Casters on stream'], ru: ['До трёх побед', 'С комментаторами'] }, url: 'https://tevra.example/cup' },
    { id: 'b', title: 'Team night', start: at(25), place: { en: 'EU lobby' } },
    { id: 'c', title: 'Ladder reset', start: at(90) },
    { id: 'd', title: 'Mod talk', start: at(180) },
    { id: 'e', title: 'Over already', start: at(-1) },
  ];
}
