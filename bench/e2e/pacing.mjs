// A sprite's frame pacing in a page of the real app, for the end-to-end benchmarks. The sprite
// draws its frame inside the animator's timer, so a draw's lateness is its time minus the time
// that timer was due.

// Page script: watches timers and the draws on canvases inside `selector` (the whole page when
// it is '*').
export function watchDraws(selector) {
  return `
  const selector = ${JSON.stringify(selector)};
  const seen = (window.__pacing = { late: [], untimed: 0, last: null, due: null });
  const setTimer = window.setTimeout.bind(window);
  window.setTimeout = (callback, ms = 0, ...rest) => {
    const due = performance.now() + Math.max(0, Number(ms) || 0);
    return setTimer(() => {
      seen.due = due;
      try {
        callback(...rest);
      } finally {
        seen.due = null;
      }
    }, ms);
  };
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    if (selector === '*' || this.canvas.closest(selector)) {
      if (seen.due === null) seen.untimed += 1;
      else seen.late.push(performance.now() - seen.due);
      seen.last = { context: this, args };
    }
    return draw.apply(this, args);
  };
`;
}

// Page script: the lateness of each draw made by a timer, and the sprite's own blit repeated as
// one group (the page's clock counts whole milliseconds only).
export const REPORT = `
  const { late, untimed, last } = window.__pacing;
  let drawMs = null;
  if (last) {
    const { context, args } = last;
    const t0 = performance.now();
    for (let n = 0; n < 2000; n += 1) {
      context.clearRect(0, 0, context.canvas.width, context.canvas.height);
      context.drawImage(...args);
    }
    drawMs = (performance.now() - t0) / 2000;
  }
  return { late, untimed, drawMs };
`;

export const quantile = (sorted, q) =>
  sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
