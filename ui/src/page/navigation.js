/* Navigation between the views and the settings panes, and the frame's own handlers. */

function showView(name) {
  document.querySelectorAll('nav .tab').forEach((b) => b.classList.toggle('on', b.dataset.view === name));
  document.querySelectorAll('main.view').forEach((v) => v.classList.toggle('hidden', v.id !== name));
  viewsCall('viewShown', name);
  fitViews();
}

function showSetPane(id) {
  document.querySelectorAll('.set-tab').forEach((b) => b.classList.toggle('on', b.dataset.set === id));
  ['setMain', 'setNet', 'hotkeys'].forEach((p) => { const el = $(p); if (el) el.classList.toggle('hidden', p !== id); });
  viewsCall('paneShown', id);
}

function bindFrame() {
  document.querySelectorAll('nav .tab').forEach((b) => b.addEventListener('click', () => showView(b.dataset.view)));
  const all = $('allComps');
  if (all) all.addEventListener('click', () => showView('addons'));
  document.querySelectorAll('.set-tab').forEach((b) => b.addEventListener('click', () => showSetPane(b.dataset.set)));

  // The version button keeps its own click from the document so that it can open the list.
  $('verBtn').addEventListener('click', (e) => {
    e.stopPropagation();
    if ($('verBtn').disabled) return;
    verOpen($('verList').classList.contains('hidden'));
  });
  document.addEventListener('click', (e) => {
    const list = $('verList');
    if (list && !list.classList.contains('hidden') && !list.contains(e.target)) verOpen(false);
    const pop = $('pop');
    if (pop && !pop.classList.contains('hidden') && !pop.contains(e.target)) popClose();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') { verOpen(false); popClose(); }
  });
  window.addEventListener('resize', popClose);
  window.addEventListener('resize', fitViews);
  // The page's fonts arrive after the first redraw and set the texts wider than they were
  // measured.
  if (document.fonts) {
    if (typeof document.fonts.addEventListener === 'function') document.fonts.addEventListener('loadingdone', fitViews);
    if (document.fonts.ready) document.fonts.ready.then(fitViews, () => {});
  }

  // Language: the settings store it and the whole window follows (a refusal stays quiet).
  $('lang').addEventListener('change', (e) => {
    invoke('set_setting', { key: 'lang', value: e.target.value }).then(() => reload(), () => {}).catch(() => {});
  });
}
