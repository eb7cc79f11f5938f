// Drawn boxes: page-side measures for page.evaluate (whether a text is drawn whole, whether one
// element lies inside another), and a picture of one element's box.

// Whether an element's text is drawn whole: not cut with an ellipsis or after its last line, and
// inside its box (a font's glyphs reach a little above and below a tight line, hence the vertical
// slack). Answers '' when it is, else what is wrong. `target`: a selector (its first match), or
// [selector, n] for the nth match.
export function drawnWhole(target) {
  const [sel, n] = Array.isArray(target) ? target : [target, 0];
  const el = document.querySelectorAll(sel)[n];
  if (!el) return 'missing: ' + sel + ' #' + n;
  const r = el.getBoundingClientRect();
  const range = document.createRange();
  range.selectNodeContents(el);
  const tr = range.getBoundingClientRect();
  const cut = [];
  if (el.scrollWidth > el.clientWidth + 1) cut.push('wider than its box');
  if (tr.left < r.left - 1 || tr.right > r.right + 1) cut.push('text beside its box');
  if (tr.top < r.top - 4 || tr.bottom > r.bottom + 4) cut.push('text above or below its box');
  return cut.join(', ');
}

// Whether the element `sel` lies inside the box of `outerSel` (and is drawn).
export function inside([sel, outerSel]) {
  const el = document.querySelector(sel);
  const outer = document.querySelector(outerSel);
  if (!el || !outer) return false;
  const a = el.getBoundingClientRect();
  const b = outer.getBoundingClientRect();
  return a.width > 0 && a.left >= b.left - 1 && a.right <= b.right + 1 && a.top >= b.top - 1 && a.bottom <= b.bottom + 1;
}

// Writes to `file` a picture of the first element matching `sel`, with 4 px around its box.
export async function shootBox(page, sel, file) {
  const r = await page.evaluate((s) => { const b = document.querySelector(s).getBoundingClientRect(); return { x: b.x, y: b.y, width: b.width, height: b.height }; }, sel);
  await page.screenshot({ path: file, clip: { x: r.x - 4, y: r.y - 4, width: r.width + 8, height: r.height + 8 } });
}
