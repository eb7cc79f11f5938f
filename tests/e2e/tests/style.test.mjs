// The shared look: state classes, disabled and busy buttons, stacking of the overlays, reduced
// motion, avatars.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, server, browser } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';

pageSuite();

test('hidden wins over view rules; disabled and busy buttons; a toast stays above a question window', async () => {
  const { page, context } = await openPage(browser, server.url);
  const r = await page.evaluate(() => {
    const cs = (el) => getComputedStyle(el);
    const upd = document.getElementById('updBox'); // a flex row of the home view, hidden at load
    const play = document.getElementById('play');
    play.disabled = true;
    const busy = document.createElement('button');
    busy.className = 'btn busy'; busy.disabled = true; busy.textContent = 'Check';
    document.body.appendChild(busy);
    const modal = document.createElement('div');
    modal.className = 'modal';
    modal.innerHTML = '<div class="box"><h3>Q</h3><p>text</p><div class="row"><button class="btn">OK</button></div></div>';
    document.body.appendChild(modal);
    toast('over the question');
    const t = document.getElementById('toast').getBoundingClientRect();
    const top = document.elementFromPoint(t.x + t.width / 2, t.y + t.height / 2);
    return {
      updHidden: cs(upd).display,
      playFilter: cs(play).filter,
      busyOpacity: cs(busy).opacity,
      spinner: getComputedStyle(busy, '::before').animationName,
      toastOnTop: top && top.id === 'toast',
      z: [cs(document.getElementById('verList')).zIndex, cs(document.getElementById('pop')).zIndex, cs(modal).zIndex, cs(document.getElementById('toast')).zIndex],
    };
  });
  assert.deepEqual(r, {
    updHidden: 'none', playFilter: 'grayscale(0.8) brightness(0.55)', busyOpacity: '1', spinner: 'netspin',
    toastOnTop: true, z: ['30', '40', '50', '60'],
  });
  await context.close();
});

test('with reduced motion the spinner turns slowly; an avatar without a picture shows the drawn figure', async () => {
  const { page, context } = await openPage(browser, server.url);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const r = await page.evaluate(() => {
    const b = document.createElement('button');
    b.className = 'btn busy';
    document.body.appendChild(b);
    const holder = document.createElement('div');
    holder.innerHTML = avatar('', '') + avatar('https://pics.example/a.png', '');
    document.body.appendChild(holder);
    const [plain, pic] = holder.children;
    return {
      spin: getComputedStyle(b, '::before').animationDuration,
      plain: getComputedStyle(plain).backgroundImage.includes('data:image/svg+xml'),
      picLayers: getComputedStyle(pic).backgroundImage.split('url(').length - 1,
    };
  });
  assert.deepEqual(r, { spin: '2.4s', plain: true, picLayers: 2 });
  await context.close();
});
