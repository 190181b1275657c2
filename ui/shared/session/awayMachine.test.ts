// The watch for time away as a table: what happens (time passing on the clocks, the wall clock
// set, the machine asleep, timers, the desktop's signals, the user's input) and the writes the
// machine answers, in order. Times in the writes are seconds after the start; the away threshold
// is the standard 5 minutes (heartbeat every 30 s, a heartbeat gap after 330 s).
import { describe, expect, it } from 'vitest';
import { initialAwayState, stepAway } from './awayMachine';
import type { AwayEvent, AwayState, AwayWrite, Clocks, PowerKind } from './awayMachine';

const T = Date.parse('2026-03-02T12:00:00.000Z');

type Step =
  | ['pass', number] // seconds pass on every clock
  | ['wall', number] // the wall clock alone is set
  | ['sleep', number] // the machine sleeps: the wall and boot-time clocks run on, the monotonic one not
  | ['tick']
  | ['check']
  | ['power', PowerKind, number?] // at the seconds given (default: now)
  | ['input']
  | ['running', boolean]
  | ['lockedAtStart', number];

interface Case {
  name: string;
  steps: Step[];
  writes: string[];
  /** Whether the page has a boot-time clock (the page has none; the host does). */
  boot?: boolean;
  /** The inputs taken as the user's return, by their place among the inputs. */
  taken?: boolean[];
}

const at = (ms: number) => (ms - T) / 1000;

function text(write: AwayWrite): string {
  switch (write.kind) {
    case 'heartbeat':
    case 'checkDay':
      return write.kind;
    case 'awayStarted':
      return `awayStarted ${write.source} ${at(write.atMs)}`;
    case 'awayEnded':
      return `awayEnded ${write.source} ${at(write.fromMs)} ${at(write.toMs)}`;
    case 'clockMoved':
      return `clockMoved ${write.deltaMs / 1000}`;
  }
}

function run({ steps, boot = false }: Case): { writes: string[]; taken: boolean[] } {
  let wall = T;
  let mono = 0;
  let bootTime = 0;
  const clocks = (): Clocks => ({ wallMs: wall, monoMs: mono, bootMs: boot ? bootTime : null });
  let state: AwayState = initialAwayState(300_000, clocks(), true);
  const writes: string[] = [];
  const taken: boolean[] = [];
  const step = (event: AwayEvent) => {
    const answer = stepAway(state, event, clocks());
    state = answer.state;
    writes.push(...answer.writes.map(text));
    return answer.takeInput;
  };
  for (const s of steps) {
    switch (s[0]) {
      case 'pass':
        wall += s[1] * 1000;
        mono += s[1] * 1000;
        bootTime += s[1] * 1000;
        break;
      case 'wall':
        wall += s[1] * 1000;
        break;
      case 'sleep':
        wall += s[1] * 1000;
        bootTime += s[1] * 1000;
        break;
      case 'tick':
        step({ type: 'tick' });
        break;
      case 'check':
        step({ type: 'clockCheck' });
        break;
      case 'power':
        step({ type: 'power', kind: s[1], atMs: s[2] === undefined ? wall : T + s[2] * 1000 });
        break;
      case 'input':
        taken.push(step({ type: 'input' }));
        break;
      case 'running':
        step({ type: 'session', running: s[1] });
        break;
      case 'lockedAtStart':
        step({ type: 'lockedAtStart', sinceMs: T + s[1] * 1000 });
        break;
    }
  }
  return { writes, taken };
}

describe('the watch for time away', () => {
  it.each<Case>([
    {
      name: 'ticks renew the heartbeat; 331 s without one is time away from the last',
      steps: [['pass', 30], ['tick'], ['pass', 331], ['tick']],
      writes: ['heartbeat', 'awayEnded heartbeat 30 361'],
    },
    {
      name: 'a pause is no missed tick: the count starts again at the resume',
      steps: [
        ['pass', 30],
        ['tick'],
        ['running', false],
        ['pass', 1000],
        ['tick'],
        ['running', true],
        ['pass', 30],
        ['tick'],
      ],
      writes: ['heartbeat', 'heartbeat'],
    },
    {
      name: 'a lock and its unlock',
      steps: [
        ['pass', 10],
        ['power', 'lock'],
        ['pass', 299],
        ['power', 'unlock'],
      ],
      writes: ['awayStarted lock 10', 'checkDay', 'awayEnded lock 10 309'],
    },
    {
      name: 'lock, sleep, wake, unlock: one absence from the lock',
      steps: [
        ['pass', 10],
        ['power', 'lock'],
        ['power', 'suspend'],
        ['sleep', 900],
        ['power', 'resume'],
        ['pass', 5],
        ['power', 'unlock'],
      ],
      writes: ['awayStarted lock 10', 'checkDay', 'checkDay', 'awayEnded lock 10 915'],
    },
    {
      name: 'a tick during a pending sleep takes it; the wake reports nothing more',
      steps: [['pass', 10], ['power', 'suspend'], ['pass', 690], ['tick'], ['power', 'resume']],
      writes: ['awayStarted sleep 10', 'awayEnded sleep 10 700', 'checkDay'],
    },
    {
      name: 'the clock set back an hour: the segment moves with it, the heartbeat goes on',
      steps: [
        ['pass', 10],
        ['wall', -3600],
        ['check'],
        ['pass', 2],
        ['check'],
        ['pass', 18],
        ['tick'],
      ],
      writes: ['clockMoved -3600', 'heartbeat'],
    },
    {
      name: 'the clock set forward three hours is no time away',
      steps: [
        ['pass', 10],
        ['wall', 10800],
        ['check'],
        ['pass', 2],
        ['check'],
        ['pass', 18],
        ['tick'],
      ],
      writes: ['clockMoved 10800', 'heartbeat'],
    },
    {
      name: 'a tick while a jump awaits its verdict waits for it',
      steps: [
        ['pass', 29],
        ['wall', 600],
        ['pass', 1],
        ['tick'],
        ['pass', 2],
        ['check'],
        ['pass', 28],
        ['tick'],
      ],
      writes: ['clockMoved 600', 'heartbeat'],
    },
    {
      name: 'a suspend heard with its jump is a sleep, not a clock change',
      steps: [
        ['pass', 30],
        ['tick'],
        ['sleep', 1800],
        ['check'],
        ['pass', 1],
        ['power', 'suspend', 30],
        ['power', 'resume'],
      ],
      writes: ['heartbeat', 'awayStarted sleep 30', 'checkDay', 'awayEnded sleep 30 1831'],
    },
    {
      name: 'a suspend the host tells from its boot-time clock after the jump was judged a clock change',
      steps: [
        ['pass', 30],
        ['tick'],
        ['sleep', 1800],
        ['check'],
        ['pass', 2],
        ['check'],
        ['pass', 1],
        ['power', 'suspend', 30],
        ['power', 'resume'],
      ],
      writes: [
        'heartbeat',
        'clockMoved 1800',
        'clockMoved -1800',
        'awayStarted sleep 30',
        'checkDay',
        'awayEnded sleep 30 1833',
      ],
    },
    {
      name: 'a sleep reported long after a clock change leaves the change standing',
      steps: [
        ['pass', 10],
        ['wall', 1800],
        ['check'],
        ['pass', 2],
        ['check'],
        ['pass', 11],
        ['power', 'suspend'],
        ['power', 'resume'],
      ],
      writes: [
        'clockMoved 1800',
        'awayStarted sleep 1823',
        'checkDay',
        'awayEnded sleep 1823 1823',
      ],
    },
    {
      name: 'with a boot-time clock a silent sleep is no clock change: the next tick finds it',
      boot: true,
      steps: [['pass', 30], ['tick'], ['sleep', 1800], ['check'], ['pass', 2], ['check'], ['tick']],
      writes: ['heartbeat', 'awayEnded heartbeat 30 1832'],
    },
    {
      name: 'without one the same sleep reads as a clock change',
      steps: [['pass', 30], ['tick'], ['sleep', 1800], ['check'], ['pass', 2], ['check'], ['tick']],
      writes: ['heartbeat', 'clockMoved 1800', 'heartbeat'],
    },
    {
      name: 'a session started while a jump awaits its verdict is not moved by it',
      steps: [
        ['running', false],
        ['wall', -7200],
        ['check'],
        ['pass', 1],
        ['running', true],
        ['pass', 1],
        ['check'],
        ['pass', 28],
        ['tick'],
      ],
      writes: ['heartbeat'],
    },
    {
      name: 'a lock the page finds at its start is pending from where it began',
      steps: [
        ['lockedAtStart', -40],
        ['pass', 300],
        ['power', 'unlock'],
      ],
      writes: ['awayStarted lock -40', 'checkDay', 'awayEnded lock -40 300'],
    },
    {
      name: 'a signal heard before the answer about the lock outranks it',
      steps: [
        ['power', 'unlock'],
        ['lockedAtStart', -40],
      ],
      writes: ['checkDay'],
    },
    {
      name: "the user's first input after a lock ends it; the next is the user's own",
      steps: [['pass', 2], ['power', 'lock'], ['pass', 400], ['input'], ['input']],
      writes: ['awayStarted lock 2', 'awayEnded lock 2 402'],
      taken: [true, false],
    },
    {
      name: 'no input is taken while nothing is locked',
      steps: [['pass', 2], ['input']],
      writes: [],
      taken: [false],
    },
  ])('$name', (c) => {
    const { writes, taken } = run(c);
    expect(writes).toEqual(c.writes);
    if (c.taken) expect(taken).toEqual(c.taken);
  });
});
