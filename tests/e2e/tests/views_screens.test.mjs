// The Home view and the Add-ons tab with a full status at the start size and a large window: the
// column widths, the add-on card grid, and pictures (out/, or screens/ with UPDATE_SCREENS=1).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pageSuite, server, browser, outDir } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { installedStatus } from '../lib/views-fixture.mjs';

pageSuite({ pictures: true });

// An update of the beta channel on offer, a download running, an add-on with a conflict.
function busyStatus() {
  const st = installedStatus({ installed_version: '3.5.0', installed_channel: 'beta', channel: 'beta' });
  st.config = { ...st.config, channels: st.config.channels.map((c) => (c.id === 'beta' ? { ...c, version: '3.5.1' } : c)) };
  st.costs = { '3.4.0': 2400000, '3.5.1': 5300000 };
  st.components = st.components.map((c) => (c.id === 'automatch' ? { ...c, conflicts: ['Tevra_DLLs/automatch.dll'] } : c));
  return st;
}

for (const [width, height, cols, sides] of [[1120, 700, 2, [240, 300]], [1600, 900, 3, [380, 460]]]) {
  test(`home and add-ons views ${width}x${height}`, async () => {
    const { page, context, errors } = await openPage(browser, server.url, { seed: { status: busyStatus() }, size: { width, height } });
    await page.waitForFunction(() => __backend.calls.some((c) => c[1] === 'refresh'));
    await page.evaluate(() => document.fonts.ready);
    const widths = await page.evaluate(() => Array.from(document.querySelectorAll('#home > .col')).map((c) => Math.round(c.getBoundingClientRect().width)));
    assert.deepEqual([widths[0], widths[2]], sides);
    // The installed version is no channel's any more: the button names the version itself.
    assert.equal(await page.textContent('#verBtn'), 'Tevra 3.5.0✓ installed');
    assert.equal(await page.textContent('#updText'), 'Switch to Tevra 3.5 test — download the changesup to 5.30 MB');
    const fits = () => page.evaluate(() => document.documentElement.scrollWidth <= innerWidth && document.documentElement.scrollHeight <= innerHeight);
    assert.ok(await fits());
    await page.screenshot({ path: path.join(outDir, `home-en-${width}x${height}.png`) });

    // The Add-ons tab while the update downloads: everything locked, the bar in the footer.
    await page.evaluate(() => {
      __backend.emit('net', 'start');
      __backend.emit('progress', { phase: 'downloading', file: 'GameAssets/Archives/Tevra_Units.sga', bytes_done: 3100000, bytes_total: 5300000, downloaded: 3100000, reused: 41000000, from_cache: 0, mirror: 'mirror-de.example' });
    });
    await page.click('nav .tab[data-view=addons]');
    const grid = await page.evaluate(() => getComputedStyle(document.querySelector('.addon-cols')).gridTemplateColumns.split(' ').length);
    assert.equal(grid, cols);
    // A card that grows with its options makes its whole row as tall; a lone last card stays left.
    const row = await page.evaluate(() => {
      const cards = Array.from(document.querySelectorAll('.addon-group[data-cat=network] .addon')).map((c) => c.getBoundingClientRect());
      const lone = document.querySelector('.addon-group[data-cat=gameplay] .addon').getBoundingClientRect();
      const list = document.getElementById('allCompList').getBoundingClientRect();
      return { heights: cards.slice(0, 2).map((r) => Math.round(r.height)), loneLeft: Math.round(lone.left - list.left) };
    });
    assert.equal(row.heights[0], row.heights[1]);
    assert.equal(row.loneLeft, 0);
    assert.ok(await fits());
    await page.screenshot({ path: path.join(outDir, `addons-en-${width}x${height}.png`) });
    assert.deepEqual(errors, []);
    await context.close();
  });
}
