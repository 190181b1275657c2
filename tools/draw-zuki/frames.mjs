/*
 * Zuki, a small frog with a sprout on its head, frame by frame. Every frame is a 32 × 32 map of
 * palette letters ("." transparent), built from the standing pose and small patches (eyes, mouth,
 * sprout, marks) laid over it; in a patch a space keeps the pixel below.
 */
export const PALETTE = {
  '.': null,
  k: '#005210', // outline, pupils, mouth: dark, yet apart from the app's dark surfaces
  g: '#4cb963', // body
  l: '#cdeea0', // belly
  w: '#f6f8ee', // eyes
  f: '#8ad64a', // sprout
  b: '#e3f76b', // sprout, bright while focusing
  o: '#f0973a', // sprout, resting
  p: '#f2899c', // cheeks, tongue
  y: '#ffd54f', // sparkles, sleep marks, moon and star
};

const rows = (text) => text.split('\n').filter((row) => row.length > 0);

/** The standing pose: eyes open, sprout up, feet on the bottom row. */
const STANDING = rows(`
................................
................................
................................
..................kkk...........
................kkfffk..........
............kk.kfffffk..........
...........kffkkfffkk...........
...........kfffkfkk.............
............kkkkfk..............
.......kkkk....kfk...kkkk.......
......kwwwwk...kfk..kwwwwk......
.....kwwwwwwk..kfk.kwwwwwwk.....
.....kwkkkkwkkkkfkkkwkkkkwk.....
.....kwkkkkwkggggggkwkkkkwk.....
.....kwkkkkwkggggggkwkkkkwk.....
....kgkwwwwkggggggggkwwwwkgk....
....kggkkkkggggggggggkkkkggk....
....kggggggggggggggggggggggk....
....kggppgkggggggggggkgppggk....
....kggppggkkkkkkkkkkggppggk....
....kggggggggggggggggggggggk....
....kggggggllllllllllggggggk....
....kgggggllllllllllllgggggk....
....kggggllllllllllllllggggk....
....kggggkllllllllllllkggggk....
....kggggkllllllllllllkggggk....
....kggggkllllllllllllkggggk....
....kggggkgllllllllllgkggggk....
....kggkkgkgllllllllgkgkkggk....
...kgggggggkkkkkkkkkkgggggggk...
...kgggkkggk........kggkkgggk...
....kkk..kk..........kk..kkk....
`);

/** Lays `patch` over `frame` with its top-left at (x, y); spaces keep what is below. */
function lay(frame, x, y, patch) {
  const out = [...frame];
  rows(patch).forEach((line, dy) => {
    const row = [...out[y + dy]];
    [...line].forEach((letter, dx) => {
      if (letter !== ' ') row[x + dx] = letter;
    });
    out[y + dy] = row.join('');
  });
  return out;
}

/** Both eyes: `left` over the left eye, `right` (the same when absent) over the right one. */
function eyes(frame, left, right = left) {
  return lay(lay(frame, 5, 9, left), 19, 9, right);
}

/** The whole frame moved up by `n` rows (a hop: the feet leave the ground). */
function hop(frame, n) {
  return [...frame.slice(n), ...Array(n).fill('.'.repeat(32))];
}

/** Everything above row `at` moved up by `n`, that row stretched: a breath, feet planted. */
function rise(frame, n, at = 25) {
  return [...frame.slice(n, at + 1), ...Array(n).fill(frame[at]), ...frame.slice(at + 1)];
}

/** Everything above row `at` moved down by `n`: a crouch. */
function crouch(frame, n, at = 25) {
  return [...Array(n).fill('.'.repeat(32)), ...frame.slice(0, at - n + 1), ...frame.slice(at + 1)];
}

const recolour = (frame, from, to) => frame.map((row) => row.replaceAll(from, to));

// Eyes, 8 × 8 over the eye domes.
const LOOK_LEFT = `
  kkkk
 kwwwwk
kwwwwwwk
kwkkwwwk
kwkkwwwk
kwkkwwwk
`;
const LOOK_RIGHT = `
  kkkk
 kwwwwk
kwwwwwwk
kwwwkkwk
kwwwkkwk
kwwwkkwk
`;
const BLINK = `
  kkkk
 kggggk
kggggggk
kggggggk
kggggggk
kkkkkkkk
 kggggk
  kkkk
`;
const HEAVY = `
  kkkk
 kggggk
kggggggk
kkkkkkkk
kwkkkkwk
kwkkkkwk
 kwwwwk
  kkkk
`;
const RELAXED = `
  kkkk
 kggggk
kggggggk
kggggggk
kkkkkkkk
kwkkkkwk
 kwwwwk
  kkkk
`;
const SHUT = `
  kkkk
 kggggk
kggggggk
kkggggkk
kgkkkkgk
kggggggk
 gggggg
  gggg
`;
const HAPPY = `
  kkkk
 kggggk
kgkkkkgk
kkggggkk
kggggggk
kggggggk
 kggggk
  kkkk
`;
const SPARKLY = `
  kkkk
 kwwwwk
kwwwwwwk
kwwwkkwk
kwwkkkwk
kwwkkkwk
 kwwwwk
  kkkk
`;
const TINY_LEFT = `
  kkkk
 kwwwwk
kwwwwwwk
kwkkwwwk
kwkkwwwk
kwwwwwwk
`;
const TINY_RIGHT = `
  kkkk
 kwwwwk
kwwwwwwk
kwwwkkwk
kwwwkkwk
kwwwwwwk
`;
const STARE = `
  kkkk
 kwwwwk
kwwwwwwk
kwkkkkwk
kwkkkkwk
kwwwwwwk
 kwwwwk
`;

// Mouths, 12 wide over x 10–21 from row 18.
const mouth = (frame, patch) => lay(frame, 10, 18, patch);
const FLAT = `
gggggggggggg
gggkkkkkkggg
`;
const OPEN = `
kkkkkkkkkkkk
gkkkkkkkkkkg
ggkkppppkkgg
gggkkkkkkggg
`;
const OH = `
gggggggggggg
ggggkkkkgggg
gggkkppkkggg
ggggkkkkgggg
`;
const WOBBLY = `
gggggggggggg
gggkkggkkggg
ggkggkkggkgg
`;

// Marks around the character.
const SPARKLE = `
  k
 kyk
kyyyk
 kyk
  k
`;
/** A pause sign: two orange bars, the resting sprout's colour. */
const PAUSE = `
kkkk.kkkk
kook.kook
kook.kook
kook.kook
kkkk.kkkk
`;
const BIG_ZED = `
kkkkkkk
kyyyyyk
.kkkyk.
..kyk..
.kykkk.
kyyyyyk
kkkkkkk
`;
const MOON = `
  kkk
 kyyk
kyyk
kyyk
kyyyk
 kyyyk
  kkk
`;

/** Arms thrown up beside the head. */
const ARMS_UP = `
  kk                        kk  
 kggk                      kggk 
 kggk                      kggk 
 kggk                      kggk 
  kggk                    kggk  
   kgg                    ggk   
`;

/** One arm raised in a wave, on the right. */
const WAVE = `
                            kk  
                           kggk 
                           kggk 
                           kggk 
                          kggk  
                          ggk   
`;

/** Legs hanging down while held. */
const DANGLING = `
....kkkgggkkkkkkkkkkkkgggkkk....
......kgggk..........kgggk......
......kgggk..........kgggk......
......kgggk..........kgggk......
.......kkk............kkk.......
`;

const base = STANDING;
const blink = eyes(base, BLINK);
const focusing = mouth(eyes(recolour(base, 'f', 'b'), HEAVY), FLAT);
// Paused waits awake under a pause sign; only sleep shuts the eyes and shows the "z".
const resting = recolour(base, 'f', 'o');
const paused = mouth(resting, FLAT);
const onBreak = eyes(resting, RELAXED);
const celebrating = mouth(eyes(base, HAPPY), OPEN);
// No blush at night: the moon and star take the sixth colour.
const dayDone = recolour(mouth(eyes(base, RELAXED), FLAT), 'p', 'g');
const cheering = lay(mouth(eyes(base, SPARKLY), OPEN), 0, 12, WAVE);
const asleep = crouch(eyes(base, SHUT), 1);
const held = lay(hop(mouth(eyes(base, STARE), OH), 2), 0, 27, DANGLING);

export const FRAMES = [
  /* 0 */ base,
  /* 1 */ blink,
  /* 2 */ eyes(base, LOOK_LEFT),
  /* 3 */ eyes(base, LOOK_RIGHT),
  /* 4 */ focusing,
  /* 5 */ rise(focusing, 1),
  /* 6 */ lay(paused, 1, 3, PAUSE),
  /* 7 */ lay(paused, 1, 4, PAUSE),
  /* 8 */ onBreak,
  /* 9 */ rise(onBreak, 1),
  /* 10 */ mouth(eyes(base, TINY_LEFT, TINY_RIGHT), WOBBLY),
  /* 11 */ mouth(eyes(base, TINY_RIGHT), WOBBLY),
  /* 12 */ lay(lay(crouch(celebrating, 1), 1, 8, SPARKLE), 25, 2, SPARKLE),
  /* 13 */ lay(lay(lay(hop(celebrating, 2), 0, 10, ARMS_UP), 1, 1, SPARKLE), 26, 2, SPARKLE),
  /* 14 */ lay(lay(lay(celebrating, 0, 12, ARMS_UP), 1, 4, SPARKLE), 26, 5, SPARKLE),
  /* 15 */ lay(lay(dayDone, 2, 2, MOON), 25, 2, SPARKLE),
  /* 16 */ lay(lay(rise(dayDone, 1), 2, 1, MOON), 25, 1, SPARKLE),
  /* 17 */ cheering,
  /* 18 */ hop(cheering, 2),
  /* 19 */ lay(asleep, 24, 4, BIG_ZED),
  /* 20 */ lay(asleep, 24, 2, BIG_ZED),
  /* 21 */ held,
  /* 22 */ rise(base, 1),
  /* 23 */ Array(32).fill('.'.repeat(32)),
];
