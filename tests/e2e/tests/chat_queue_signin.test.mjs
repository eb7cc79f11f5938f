// The chat's send queue acts on the entry a button was drawn for, however the queue moved since;
// a failed sign-in says what happened and never sends the player to a button that fails the same
// way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, server, browser } from '../lib/page-suite.mjs';
import { openPage } from '../lib/browser.mjs';
import { installedStatus } from '../lib/views-fixture.mjs';
import { communityAnswers, communityBefore, NOW, SIGNED_OUT } from '../lib/community-fixture.mjs';

pageSuite();

async function open({ lang = '', before = '', answers = {}, ...data } = {}) {
  const r = await openPage(browser, server.url, {
    seed: { status: installedStatus({ components: [], lang }), answers: { ...communityAnswers, ...answers } },
    before: communityBefore(data) + before, clock: true, languages: [lang || 'en-US'],
  });
  await r.page.clock.runFor(1000);
  return r;
}

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('chOut')).map((o) => o.cid));

test('chat queue: Retry and Delete act on their own entry after the stream confirmed another one', async () => {
  // An entry of the RU room waits for its confirmation; two of the open General room failed.
  const queue = [
    { cid: 'ru-sent', room: 'ru', text: 'привет всем', ts: NOW - 20, state: 'sent' },
    { cid: 'fail-b', room: 'all', text: 'message B', ts: NOW - 15, state: 'failed' },
    { cid: 'fail-c', room: 'all', text: 'message C', ts: NOW - 10, state: 'failed' },
  ];
  const { page, context, errors } = await open({ before: `localStorage.setItem('chOut', ${JSON.stringify(JSON.stringify(queue))});` });
  await page.waitForSelector('#chMsgs .ch-m.failed');
  const confirm = (cid, id, room, text) => page.evaluate((m) => __backend.emit('c_ev', { e: 'msg', d: m }),
    { id, room, steam: '76561198000000042', name: 'Me Myself', text, ts: NOW, cid });

  // The stream confirms the RU entry; the General list is not redrawn, so its buttons stay as drawn.
  await confirm('ru-sent', 900, 'ru', 'привет всем');
  assert.deepEqual(await stored(page), ['fail-b', 'fail-c']);
  const failedRow = (text) => page.locator('#chMsgs .ch-m.failed', { hasText: text });
  await failedRow('message B').locator('button').nth(1).click();
  assert.deepEqual(await stored(page), ['fail-c'], 'Delete on B removed B');
  assert.deepEqual(await page.$$eval('#chMsgs .ch-m.failed', (rows) => rows.map((r) => r.textContent.includes('message C'))), [true]);

  // Once more with Retry: another RU entry ahead of C and a failed D behind it, drawn; the RU one
  // is confirmed, then Retry on D sends D.
  await page.evaluate(() => {
    CH.out.unshift({ cid: 'ru-sent-2', room: 'ru', text: 'ещё раз', ts: Math.floor(Date.now() / 1000), state: 'sent', tries: 0 });
    CH.out.push({ cid: 'fail-d', room: 'all', text: 'message D', ts: Math.floor(Date.now() / 1000), state: 'failed', tries: 0 });
    chStore();
    chRender();
  });
  await confirm('ru-sent-2', 901, 'ru', 'ещё раз');
  await failedRow('message D').locator('button').first().click();
  await page.waitForFunction(() => window.__C.said.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__C.said.map((s) => s.cid)), ['fail-d']);
  assert.deepEqual(await stored(page), ['fail-c']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('sign-in failure: the reason set apart, and without the players\' server no pointer to "Send logs"', async () => {
  const cases = [
    { name: 'a failure with the server set up', me: SIGNED_OUT, why: 'timeout', lang: 'en',
      toast: 'Could not sign in. Press “Send logs” in Settings so we can see why. (timeout)' },
    { name: 'no server in this build', me: { signed_in: false, configured: false, local_found: false }, why: 'the server is not configured in this build', lang: 'en',
      toast: "Could not sign in: this launcher has no address of the players' server. Install the launcher from the official download page." },
    { name: 'no server in this build, in Russian', me: { signed_in: false, configured: false, local_found: false }, why: 'the server is not configured in this build', lang: 'ru',
      toast: 'Не удалось войти: у этого лаунчера нет адреса сервера игроков. Установите лаунчер с официальной страницы загрузки.' },
  ];
  for (const c of cases) {
    const answers = {
      c_login_local: () => ({ signed_in: false }),
      c_login: () => ({ __reject: window.__why }),
    };
    const { page, context, errors } = await open({ me: c.me, lang: c.lang, answers, before: `window.__why = ${JSON.stringify(c.why)};` });
    await page.click('#chIn2');
    await page.waitForFunction(() => document.getElementById('toast').classList.contains('err'));
    assert.equal(await page.textContent('#toast'), c.toast, c.name);
    assert.deepEqual(errors, []);
    await context.close();
  }
});
