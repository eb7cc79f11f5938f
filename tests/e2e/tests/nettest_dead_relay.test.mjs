// The connection check's live rows with a relay that answers neither over UDP nor over TCP: it
// reads as not working, with the down colour, from the first live event that knows it, in all
// five languages (pictures in out/).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pageSuite, server, browser, outDir } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { installedStatus } from '../lib/views-fixture.mjs';

pageSuite({ pictures: true });

// Frankfurt plays, Warsaw is still checking, Spare's ping went unanswered and its TCP connect
// failed (the back end marks it done with no transport).
function live(spareTransport, sparePhase) {
  return {
    secs: 60, elapsed: 0,
    nodes: [
      { ip: '10.1.0.2', name: 'Frankfurt', phase: 'ping', secs: 0, rtt: 38, turn: null, pauses: 0, transport: '' },
      { ip: '10.1.0.1', name: 'Warsaw', phase: 'burst', secs: 0, rtt: 84, turn: null, pauses: 0, transport: '' },
      { ip: '10.1.0.4', name: 'Spare', phase: sparePhase, secs: 0, rtt: null, turn: null, pauses: 0, transport: spareTransport },
    ],
  };
}

const row = (page, name) => page.evaluate((n) => {
  const r = Array.from(document.querySelectorAll('.nt-live-r')).find((x) => x.querySelector('.nt-nm').textContent === n);
  return { cells: Array.from(r.children).map((c) => c.textContent), dot: getComputedStyle(r.querySelector('.nt-run-dot')).backgroundColor };
}, name);

for (const lang of ['en', 'ru', 'es', 'fr', 'de']) {
  test(`connection check with a dead relay (${lang})`, async () => {
    const { page, context, errors } = await openPage(browser, server.url, {
      languages: [lang],
      seed: {
        status: installedStatus({ lang }),
        answers: {
          nettest_history: { runs: [], busy: false, nodes: ['10.1.0.2', '10.1.0.1', '10.1.0.4'], lobby_ports: [47443, 47445] },
          nettest_run: () => new Promise(() => {}), nettest_cancel: null,
        },
      },
    });
    await page.evaluate(() => document.fonts.ready);
    await page.click('#ntOpen');
    await page.click('#ntGo');
    const words = await page.evaluate(() => ({ down: t('ntV_down'), ping: t('ntPh_ping'), prep: t('ntPrep') }));

    // While its ping waits for an answer nothing is known yet.
    await page.evaluate((p) => __backend.emit('nettest', p), live('', 'ping'));
    assert.deepEqual((await row(page, 'Spare')).cells, ['Spare', words.ping, '', '']);
    // The TCP connect failed too: down at once, though the others are still preparing.
    await page.evaluate((p) => __backend.emit('nettest', p), live('none', 'done'));
    const spare = await row(page, 'Spare');
    assert.deepEqual(spare.cells, ['Spare', words.down, '', '']);
    assert.equal(spare.dot, 'rgb(163, 40, 31)', 'the down colour, not the green of a finished node');
    assert.equal(await page.textContent('.nt-live-h'), words.prep, 'a dead node does not count as playing');
    assert.equal(await page.evaluate(() => document.querySelector('.nt-live-r.ph-down span.bad').textContent), words.down);
    await page.screenshot({ path: path.join(outDir, `nettest-dead-relay-${lang}-1120x700.png`) });
    assert.deepEqual(errors, []);
    await context.close();
  });
}
