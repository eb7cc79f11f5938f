// Page-side measures of drawn boxes, for page.evaluate: whether a text is drawn whole and whether
// one element lies inside another.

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
