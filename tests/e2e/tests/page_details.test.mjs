// Details of several views against a scripted back end: an announcement with a numeric id is
// dismissed for good, the last event of a connection check this page did not start gives Start
// back, and the pressed send-logs button keeps "Sending…" through a redraw.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, server, browser } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { installedStatus, config } from '../lib/views-fixture.mjs';
import { report } from '../lib/nettest-fixture.mjs';

pageSuite();

test('an announcement with a numeric id is dismissed for good', async () => {
  const status = installedStatus({ config: config({ announcements: [{ id: 7, text: { en: 'Servers move tonight' }, style: 'warning' }, { id: 'x', text: 'Other news' }] }) });
  const { page, context, errors } = await openPage(browser, server.url, {
    seed: {
      status,
      // The back end keeps the text the close mark sends.
      answers: { set_setting: (a) => { if (a.key === 'dismiss') window.__backend.status.dismissed = (window.__backend.status.dismissed || []).concat([String(a.value)]); return null; } },
    },
  });
  const shown = () => page.evaluate(() => Array.from(document.querySelectorAll('#announcements .ann .tx')).map((e) => e.textContent));
  assert.deepEqual(await shown(), ['Servers move tonight', 'Other news']);
  await page.click('#announcements .ann.warning .cl');
  await page.waitForFunction(() => document.querySelectorAll('#announcements .ann').length === 1);
  assert.deepEqual(await shown(), ['Other news']);
  await page.evaluate(() => reload());
  assert.deepEqual(await shown(), ['Other news']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('connection check: the last event ends a check this page did not start, never its own', async () => {
  const running = { runs: [], busy: true, nodes: ['10.1.0.2'], lobby_ports: [47443, 47445] };
  const { page, context, errors } = await openPage(browser, server.url, {
    seed: {
      status: installedStatus(),
      answers: {
        nettest_history: () => window.__hist,
        nettest_run: () => new Promise((resolve) => { window.__ntAnswer = resolve; }),
      },
    },
    before: `window.__hist = ${JSON.stringify(running)};`,
  });
  // The page was reloaded while a check ran: the history says busy, the window offers Stop.
  await page.click('#ntOpen');
  await page.waitForSelector('#ntBox #ntStop');
  const live = { secs: 60, nodes: [{ ip: '10.1.0.2', name: 'Frankfurt', phase: 'game', secs: 30, rtt: 38, pauses: 0, transport: 'udp' }] };
  await page.evaluate((p) => __backend.emit('nettest', p), live);
  assert.ok(await page.$('#ntBox #ntStop'));
  // The check ends: the last event, and the run is in the history.
  await page.evaluate((r) => { window.__hist = { runs: [r], busy: false, nodes: ['10.1.0.2'], lobby_ports: [47443, 47445] }; }, report());
  await page.evaluate((p) => __backend.emit('nettest', { ...p, nodes: p.nodes.map((n) => ({ ...n, phase: 'done' })), done: true }), live);
  await page.waitForSelector('#ntBox #ntGo:not([disabled])');
  await page.waitForSelector('#ntBox .nt-card');
  assert.equal(await page.evaluate(() => document.getElementById('ntOpen').classList.contains('run')), false);

  // Its own check ends with its answer, not with the event.
  await page.click('#ntGo');
  await page.waitForSelector('#ntBox #ntStop');
  await page.evaluate((p) => __backend.emit('nettest', { ...p, done: true }), live);
  assert.ok(await page.$('#ntBox #ntStop'), 'still running until the answer');
  await page.evaluate((r) => window.__ntAnswer(r), report());
  await page.waitForSelector('#ntBox #ntGo:not([disabled])');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the pressed send-logs button keeps "Sending…" through a redraw', async () => {
  const { page, context, errors } = await openPage(browser, server.url, {
    seed: { status: installedStatus(), answers: { send_logs: () => new Promise((resolve) => { window.__sent = resolve; }) } },
  });
  await page.click('#sendLogsHome');
  await page.evaluate(() => render());
  const btn = () => page.evaluate(() => { const b = document.getElementById('sendLogsHome'); return [b.textContent, b.disabled]; });
  assert.deepEqual(await btn(), ['Sending…', true]);
  await page.evaluate(() => window.__sent('TV-12'));
  await page.waitForFunction(() => !document.getElementById('sendLogsHome').disabled);
  assert.deepEqual(await btn(), ['Send logs', false]);
  await page.evaluate(() => render());
  assert.deepEqual(await btn(), ['Send logs', false]);
  assert.deepEqual(errors, []);
  await context.close();
});
