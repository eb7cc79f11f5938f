// Connection-test reports as the back end answers them: four relays (good, laggy over TCP,
// stuck, down), the publisher part, hints, and the per-second points of a short chart.

const points = (n, turn, ping, pauseAt = []) => Array.from({ length: n }, (_, i) => [i, turn + (i % 7) * 6, ping + (i % 3), pauseAt.includes(i) ? 1 : 0]);

export function node(ip, name, extra = {}) {
  return {
    ip, name, pick: false, verdict: 'excellent', transport: 'udp', why: [],
    rtt: { n: 600, p50: 38, avg: 40, p95: 52, max: 90 }, turn: { avg: 61, p95: 88, max: 140 },
    ticks: { pauses: 0, max_gap_ms: 120, jitter_ms: 4 }, server: { gaps: 0 },
    du: { up_loss_pct: 0, down_loss_pct: 0, reorder_pct: 0, resent: 2, copies: 0 }, proxy: { back: 118, parts: 120 },
    tl: points(60, 55, 38), ping: { n: 3, relay_ms: 37 }, burst: { got: 40, usable: true }, tcp: { connect_ms: 39 },
    ...extra,
  };
}

export function report(extra = {}) {
  return {
    ts: 1765706400, mode: '1v1', vpn: false, port: 47100,
    nodes: [
      node('10.1.0.2', 'Frankfurt', { pick: true }),
      node('10.1.0.1', 'Warsaw', {
        verdict: 'playable', transport: 'tcp', why: ['tcp_only', 'ping'],
        rtt: { n: 590, p50: 84, avg: 88, p95: 130, max: 260 }, ticks: { pauses: 1, max_gap_ms: 420, jitter_ms: 12 }, server: { gaps: 1 },
        du: { up_loss_pct: 0.5, down_loss_pct: 0.2, reorder_pct: 1.25, resent: 9, copies: 1 }, tl: points(60, 95, 84, [31]),
        ping: { n: 0, relay_ms: 0 }, burst: { got: 0, usable: false },
      }),
      node('10.1.0.3', 'Moscow', {
        verdict: 'laggy', why: ['stall', 'loss', 'pauses'], stall_ms: 3400, cut: { at: 48 },
        rtt: { n: 400, p50: 62, avg: 70, p95: 180, max: 3400 }, ticks: { pauses: 3, max_gap_ms: 3400, jitter_ms: 30 },
        du: { up_loss_pct: 12.4, down_loss_pct: 3, reorder_pct: 0, resent: 80, copies: 4 }, tl: points(48, 140, 62, [20, 21, 22]), ping: { n: 3, relay_ms: 61 },
      }),
      node('10.1.0.4', 'Spare', { verdict: 'down', transport: 'none', why: ['no_answer', 'error'], rtt: { n: 0 }, tl: [], ping: { n: 0, relay_ms: 0 }, burst: { got: 0, usable: false }, tcp: {} }),
    ],
    relic: { verdict: 'playable', ms: 71, open: 3, relays: [{ addr: '203.0.113.1:27008', best: 70 }, { addr: '203.0.113.2:27004', best: 74 }, { addr: '203.0.113.4:27002', best: null }], api: { got: 5, n: 5, kb: 10, secs: 1.42 }, why: ['relic_closed'] },
    hints: [{ code: 'udp_blocked', nodes: ['10.1.0.1'] }, { code: 'stream_cut', nodes: ['10.1.0.3'] }],
    ...extra,
  };
}

// The live payload while the check runs: `secs` played so far by the nodes in the match.
export function livePayload(phase, secs) {
  return {
    secs: 60, elapsed: secs,
    nodes: [
      { ip: '10.1.0.2', name: 'Frankfurt', phase, secs, rtt: 38, turn: 60, pauses: 0, transport: 'udp' },
      { ip: '10.1.0.1', name: 'Warsaw', phase, secs, rtt: 84, turn: 95, pauses: 2, transport: 'tcp' },
      { ip: '10.1.0.3', name: 'Moscow', phase: phase === 'game' ? 'connect' : phase, secs: 0, rtt: null, turn: null, pauses: 0, transport: 'udp' },
      { ip: '10.1.0.4', name: 'Spare', phase: phase === 'ping' ? 'ping' : 'done', secs: 0, rtt: null, turn: null, pauses: 0, transport: 'none' },
    ],
  };
}

// Node-quality marks: Moscow skipped (losses in a match), Frankfurt lifted until a day later.
export function marks(extra = {}) {
  return {
    '10.1.0.3': { bad: true, avoid: true, t: 1765702800, why: ['loss', 'stall'], loss: 12.4, stall_ms: 300, src: 'match' },
    '10.1.0.2': { bad: true, avoid: false, forced_until: 1765789200, t: 1765699200, why: ['cut'], src: 'test' },
    ...extra,
  };
}
