// The floor's moving parts: what each still scene of the app changes on screen, at the places
// the app's main window (1100 × 720) has them, done as plainly as a page can, so that the app's
// CPU can be set against it (bench/e2e/cpu.mjs). The address names the scene (index.html?rest):
// - "gate": the sign-in gate's sprite playing the idle clip on its own timers;
// - "rest": the sidebar's and the mission card's sprites playing the idle clip, each on its own
//   timers;
// - "session": the session clock with its caption, bar and "focused so far" line in one box, the
//   title bar's and the mission badge's dots falling to half and back, and the two sprites
//   playing the focusing clip, all changed by one timer a second (a sprite's frame that falls
//   due goes with the next tick, as in the app);
// - "clock": the clocks' box alone on that timer.
// The clips' frames and durations are the built-in character's; a frame is drawn as a filled
// square of its own colour, which costs the page the same repaint as a blitted frame.

const CLIPS = {
  idle: { frames: [0, 22, 0, 22, 0, 1], ms: [1600, 1600, 1600, 1600, 1400, 140] },
  focusing: { frames: [4, 5], ms: [1200, 1200] },
};
const PACE_LEAD_MS = 100;

// Each sprite: its box's left, top and side in CSS pixels and its canvas's side.
const SIDEBAR = [21, 629, 26, 26];
const SCENES = {
  gate: { sprites: [[61, 554, 56, 32]], clip: 'idle' },
  rest: { sprites: [SIDEBAR, [298, 264, 40, 32]], clip: 'idle' },
  session: {
    sprites: [SIDEBAR, [298, 553, 40, 32]],
    clip: 'focusing',
    dots: [
      [395, 15],
      [295, 168],
    ],
    clocks: [285, 281],
  },
  clock: { sprites: [], clocks: [285, 281] },
};

function place(tag, className, left, top) {
  const element = document.createElement(tag);
  element.className = `at ${className}`;
  element.style.left = `${left}px`;
  element.style.top = `${top}px`;
  document.body.append(element);
  return element;
}

function sprite([left, top, box, side], clip, paced) {
  const holder = place('div', 'box', left, top);
  holder.style.width = holder.style.height = `${box}px`;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = side;
  holder.append(canvas);
  const context = canvas.getContext('2d');
  let step = 0;
  const draw = () => {
    context.fillStyle = `hsl(${(clip.frames[step] * 47) % 360} 60% 50%)`;
    context.fillRect(0, 0, side, side);
  };
  draw();
  // When the next frame falls due, for the paced sprites.
  let due = performance.now() + clip.ms[step];
  const advance = () => {
    step = (step + 1) % clip.frames.length;
    draw();
    due = performance.now() + clip.ms[step];
  };
  if (paced) return () => performance.now() >= due - PACE_LEAD_MS && advance();
  const next = () => setTimeout(() => (advance(), next()), clip.ms[step]);
  next();
  return null;
}

function clocks([left, top]) {
  const box = place('div', 'clocks', left, top);
  box.innerHTML = `<div class="timer" role="timer"><span class="clock"></span><span class="line"></span></div>
    <div><div class="track"><div class="fill"></div></div><span class="line"></span></div>`;
  const [text, caption, focused] = box.querySelectorAll('.clock, .line');
  const timer = box.querySelector('.timer');
  const fill = box.querySelector('.fill');
  const started = Date.now();
  const planned = 25 * 60;
  const two = (n) => String(n).padStart(2, '0');
  const clockText = (s) => `${two(Math.floor(s / 60))}:${two(s % 60)}`;
  const set = (node, value) => node.textContent !== value && (node.textContent = value);
  return () => {
    const elapsed = Math.floor((Date.now() - started) / 1000);
    const clock = clockText(planned - elapsed);
    const line = `remaining of ${clockText(planned)}`;
    set(text, clock);
    set(caption, line);
    timer.setAttribute('aria-label', `${clock} ${line}`);
    const width = `${Math.round((100 * elapsed) / planned)}%`;
    if (fill.style.width !== width) fill.style.width = width;
    set(focused, `${clockText(elapsed)} focused so far`);
  };
}

const scene = SCENES[location.search.slice(1)];
if (scene?.clocks) {
  const paced = scene.sprites.map((box) => sprite(box, CLIPS[scene.clip], true));
  const dots = (scene.dots ?? []).map(([left, top]) => place('span', 'dot', left, top));
  const paintClocks = clocks(scene.clocks);
  let ticks = 0;
  const tick = () => {
    paintClocks();
    ticks += 1;
    for (const dot of dots) dot.classList.toggle('half', ticks % 2 === 1);
    for (const step of paced) step();
  };
  tick();
  setInterval(tick, 1000);
} else if (scene) {
  for (const box of scene.sprites) sprite(box, CLIPS[scene.clip], false);
}
