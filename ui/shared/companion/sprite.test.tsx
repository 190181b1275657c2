import { act, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MockInstance } from 'vitest';
import type { CompanionPack } from './pack';
import { findPack } from './packs';
import { makePack } from './packTesting';
import { CompanionSprite, SpriteCanvas } from './sprite';
import { usePackSheet } from './spriteHooks';
import type { SheetSources } from './spriteHooks';
import { createSheetLoader, decodeSheetImage } from './spriteSheet';
import type { SheetLoad } from './spriteSheet';
import { blitFrame, spriteSizeForBox, spriteSizeForScale } from './spriteSize';
import type { LoadedSheet } from './spriteSize';

const ZUKI = findPack('zuki') as CompanionPack;
const round = (n: number) => Math.round(n * 100) / 100;
const sheetOf = (name: string, width = 256, height = 96): LoadedSheet => ({
  image: { name } as unknown as CanvasImageSource,
  width,
  height,
});

describe('sprite sizes', () => {
  // [scale, ratio, k, physical, css]: the canvas always covers whole device pixels per sheet pixel.
  it.each([
    [2, 1, 2, 64, 64],
    [2, 1.25, 3, 96, 76.8],
    [2, 1.5, 3, 96, 64],
    [2, 1.75, 4, 128, 73.14],
    [2, 2, 4, 128, 64],
    [3, 1, 3, 96, 96],
    [3, 1.25, 4, 128, 102.4],
    [3, 1.5, 5, 160, 106.67],
    [3, 1.75, 5, 160, 91.43],
    [3, 2, 6, 192, 96],
    [4, 1, 4, 128, 128],
    [4, 1.25, 5, 160, 128],
    [4, 1.5, 6, 192, 128],
    [4, 1.75, 7, 224, 128],
    [4, 2, 8, 256, 128],
    [3, 0, 3, 96, 96],
    [3, NaN, 3, 96, 96],
    [3, -2, 3, 96, 96],
    [3, Infinity, 3, 96, 96],
    [0.2, 1, 1, 32, 32],
  ])('scale %s at ratio %s: k %s, %s px, %s css', (scale, ratio, k, physical, css) => {
    const size = spriteSizeForScale(scale, ratio);
    expect([size.k, size.physical, round(size.css)]).toEqual([k, physical, css]);
  });

  // [box, ratio, k, physical, css] for the boxes the pages use.
  it.each([
    [26, 1, 0.8125, 26, 26],
    [26, 1.25, 1, 32, 25.6],
    [26, 1.5, 1, 32, 21.33],
    [26, 1.75, 1, 32, 18.29],
    [26, 2, 1, 32, 16],
    [40, 1, 1, 32, 32],
    [40, 1.5, 1, 32, 21.33],
    [40, 1.75, 2, 64, 36.57],
    [40, 2, 2, 64, 32],
    [56, 1, 1, 32, 32],
    [56, 1.25, 2, 64, 51.2],
    [56, 1.75, 3, 96, 54.86],
    [56, 2, 3, 96, 48],
    [64, 1, 2, 64, 64],
    [64, 1.5, 3, 96, 64],
    [64, 2, 4, 128, 64],
    [26, 0, 0.8125, 26, 26],
    [26, NaN, 0.8125, 26, 26],
  ])('box %s at ratio %s: k %s, %s px, %s css', (box, ratio, k, physical, css) => {
    const size = spriteSizeForBox(box, ratio);
    expect([size.k, size.physical, round(size.css)]).toEqual([k, physical, css]);
  });
});

/** A 2D context that records what is drawn on it. */
function fakeContext() {
  const calls: unknown[][] = [];
  const context = {
    imageSmoothingEnabled: true,
    clearRect: (...args: unknown[]) => calls.push(['clearRect', ...args]),
    drawImage: (...args: unknown[]) =>
      calls.push(['drawImage', context.imageSmoothingEnabled, ...args]),
  };
  return { context: context as unknown as CanvasRenderingContext2D, calls };
}

describe('blitFrame', () => {
  it('draws the frame square over the whole canvas, unsmoothed', () => {
    const { context, calls } = fakeContext();
    const sheet = sheetOf('zuki');
    blitFrame(context, sheet, 22, 96);
    expect(calls).toEqual([
      ['clearRect', 0, 0, 96, 96],
      ['drawImage', false, sheet.image, 192, 64, 32, 32, 0, 0, 96, 96],
    ]);
  });
});

describe('the sheet cache', () => {
  it('decodes a pack image once and checks the manifest against its size', async () => {
    const decode = vi.fn((image: string) =>
      Promise.resolve(image === 'tiny.png' ? sheetOf(image, 32, 32) : sheetOf(image)),
    );
    const load = createSheetLoader(decode);
    const mini = makePack('mini');

    const [first, second] = await Promise.all([load(mini, 'a.png'), load(mini, 'a.png')]);
    expect(first).toEqual({ ok: true, sheet: sheetOf('a.png') });
    expect(second).toBe(first);
    expect(decode).toHaveBeenCalledTimes(1);

    // The same image for another pack is another entry.
    await load(makePack('other'), 'a.png');
    expect(decode).toHaveBeenCalledTimes(2);

    const tiny = await load(mini, 'tiny.png');
    expect(tiny.ok ? [] : tiny.errors).toEqual([
      {
        code: 'FRAME_OUT_OF_RANGE',
        path: 'clips.idle.frames[1]',
        message: 'frame 1 is outside the sheet (1 frames)',
      },
      {
        code: 'FRAME_OUT_OF_RANGE',
        path: 'clips.idle.look.frames[0]',
        message: 'frame 2 is outside the sheet (1 frames)',
      },
    ]);
  });

  it('keeps a failed decode for good', async () => {
    const decode = vi.fn(() => Promise.reject(new Error('broken image')));
    const load = createSheetLoader(decode);
    expect(await load(ZUKI, 'z.png')).toEqual({ ok: false, errors: 'broken image' });
    expect(await load(ZUKI, 'z.png')).toEqual({ ok: false, errors: 'broken image' });
    expect(decode).toHaveBeenCalledTimes(1);
  });
});

describe('decodeSheetImage', () => {
  let decodeResult: Promise<void>;
  beforeEach(() => {
    decodeResult = Promise.resolve();
    vi.spyOn(HTMLImageElement.prototype, 'decode').mockImplementation(() => decodeResult);
    vi.spyOn(HTMLImageElement.prototype, 'naturalWidth', 'get').mockReturnValue(256);
    vi.spyOn(HTMLImageElement.prototype, 'naturalHeight', 'get').mockReturnValue(96);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('keeps a pre-decoded bitmap where the web view makes one', async () => {
    const bitmap = { bitmap: true };
    vi.stubGlobal('createImageBitmap', () => Promise.resolve(bitmap));
    const sheet = await decodeSheetImage('/assets/sheet.png');
    expect(sheet).toEqual({ image: bitmap, width: 256, height: 96 });
  });

  it('keeps the decoded image where it cannot', async () => {
    vi.stubGlobal('createImageBitmap', () => Promise.reject(new Error('no')));
    const sheet = await decodeSheetImage('/assets/sheet.png');
    expect(sheet.image).toBeInstanceOf(HTMLImageElement);
    expect((sheet.image as HTMLImageElement).getAttribute('src')).toBe('/assets/sheet.png');
  });

  it('fails when the image does not decode', async () => {
    decodeResult = Promise.reject(new Error('EncodingError'));
    await expect(decodeSheetImage('/assets/broken.png')).rejects.toThrow('EncodingError');
  });
});

/** Sources whose loads a test answers one by one. */
function controlledSources(defaultPack: CompanionPack | null = null) {
  const pending: Array<{ pack: string; answer: (result: SheetLoad) => Promise<void> }> = [];
  const sources: SheetSources = {
    imageOf: (pack) => (pack.manifest.id === 'bare' ? null : `${pack.manifest.id}.png`),
    load: (pack) =>
      new Promise((resolve) => {
        pending.push({
          pack: pack.manifest.id,
          // Answers the load and lets the hook's continuation run.
          answer: (result) =>
            act(async () => {
              resolve(result);
              await Promise.resolve();
            }),
        });
      }),
    defaultPack: () => defaultPack,
  };
  const ok = (name: string): SheetLoad => ({ ok: true, sheet: sheetOf(name) });
  return { sources, pending, ok };
}

describe('usePackSheet', () => {
  const alpha = makePack('alpha');
  const beta = makePack('beta');
  const failed: SheetLoad = { ok: false, errors: 'broken image' };
  let log: MockInstance<typeof console.error>;
  beforeEach(() => {
    log = vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  it('gives the loaded pack and keeps it while the next one loads', async () => {
    const { sources, pending, ok } = controlledSources(ZUKI);
    const hook = renderHook(({ pack }) => usePackSheet(pack, sources), {
      initialProps: { pack: alpha },
    });
    expect(hook.result.current).toBeNull();
    await pending[0]?.answer(ok('alpha'));
    expect(hook.result.current).toEqual({ pack: alpha, sheet: sheetOf('alpha') });

    hook.rerender({ pack: beta });
    expect(hook.result.current?.pack).toBe(alpha);
    await pending[1]?.answer(ok('beta'));
    expect(hook.result.current?.pack).toBe(beta);
    expect(log).not.toHaveBeenCalled();
  });

  it('falls back to the default pack once, logging the failure', async () => {
    const { sources, pending, ok } = controlledSources(ZUKI);
    const hook = renderHook(() => usePackSheet(alpha, sources));
    await pending[0]?.answer(failed);
    expect(log.mock.calls).toEqual([['[companion] pack "alpha" failed to load', 'broken image']]);
    expect(pending.map((p) => p.pack)).toEqual(['alpha', 'zuki']);
    await pending[1]?.answer(ok('zuki'));
    expect(hook.result.current?.pack).toBe(ZUKI);
  });

  it('tries nothing more when the fallback fails too', async () => {
    const { sources, pending } = controlledSources(ZUKI);
    const hook = renderHook(() => usePackSheet(alpha, sources));
    await pending[0]?.answer(failed);
    await pending[1]?.answer(failed);
    expect(log.mock.calls.map(([text]) => text as string)).toEqual([
      '[companion] pack "alpha" failed to load',
      '[companion] pack "zuki" failed to load',
    ]);
    expect(pending).toHaveLength(2);
    expect(hook.result.current).toBeNull();
  });

  it('does not fall back from the default pack to itself', async () => {
    const { sources, pending } = controlledSources(ZUKI);
    renderHook(() => usePackSheet(ZUKI, sources));
    await pending[0]?.answer(failed);
    expect(log).toHaveBeenCalledTimes(1);
    expect(pending).toHaveLength(1);
  });

  it('drops a load that finishes after the pack changed, even a failing one', async () => {
    const { sources, pending, ok } = controlledSources(ZUKI);
    const hook = renderHook(({ pack }) => usePackSheet(pack, sources), {
      initialProps: { pack: alpha },
    });
    hook.rerender({ pack: beta });
    await pending[1]?.answer(ok('beta'));
    await pending[0]?.answer(ok('alpha'));
    expect(hook.result.current?.pack).toBe(beta);

    hook.rerender({ pack: alpha });
    hook.unmount();
    await pending[2]?.answer(failed);
    expect(log).not.toHaveBeenCalled();
    expect(pending).toHaveLength(3);
  });

  it('loads nothing for no pack or a pack without a sheet image', () => {
    const { sources, pending } = controlledSources(ZUKI);
    renderHook(() => usePackSheet(null, sources));
    renderHook(() => usePackSheet(makePack('bare'), sources));
    expect(pending).toHaveLength(0);
    expect(log).not.toHaveBeenCalled();
  });
});

describe('SpriteCanvas', () => {
  let drawn: Array<{ canvas: HTMLCanvasElement; call: unknown[] }>;
  beforeEach(() => {
    vi.useFakeTimers();
    drawn = [];
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (
      this: HTMLCanvasElement,
    ) {
      const { context, calls } = fakeContext();
      calls.push = (...entries: unknown[][]) => {
        for (const call of entries) drawn.push({ canvas: this, call });
        return 0;
      };
      return context;
    } as never);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    Reflect.deleteProperty(document, 'hidden');
  });

  /** The frame of each drawImage, from its source square on a 256-wide sheet. */
  const frames = () =>
    drawn
      .filter(({ call }) => call[0] === 'drawImage')
      .map(({ call }) => [
        (call[2] as { name: string }).name,
        (call[3] as number) / 32 + ((call[4] as number) / 32) * 8,
      ]);

  it('sizes the canvas in whole device pixels and centres it at the bottom of its box', () => {
    vi.stubGlobal('devicePixelRatio', 2);
    const { sources } = controlledSources(ZUKI);
    render(<SpriteCanvas pack={ZUKI} state="IDLE" box={26} label="Zuki, idle" sources={sources} />);
    const canvas = screen.getByRole<HTMLCanvasElement>('img', { name: 'Zuki, idle' });
    expect([canvas.width, canvas.height, canvas.style.width, canvas.style.height]).toEqual([
      32,
      32,
      '16px',
      '16px',
    ]);
    expect(canvas.className).toBe('pixelated');
    const box = canvas.parentElement as HTMLElement;
    expect([box.style.width, box.style.height]).toEqual(['26px', '26px']);
    expect(box.className.split(' ')).toEqual(
      expect.arrayContaining(['flex', 'items-end', 'justify-center']),
    );
  });

  it.each([
    [{ scale: 3 }, 1.5, 160, 106.67],
    [{ box: 26 }, 1, 26, 26],
    [{}, 1, 32, 32],
  ])('with %o at ratio %s the canvas is %s px shown at %s', (props, ratio, physical, css) => {
    vi.stubGlobal('devicePixelRatio', ratio);
    const { sources } = controlledSources(ZUKI);
    render(<SpriteCanvas pack={ZUKI} state="IDLE" label="Zuki" sources={sources} {...props} />);
    const canvas = screen.getByRole<HTMLCanvasElement>('img');
    expect(canvas.width).toBe(physical);
    expect(round(parseFloat(canvas.style.width))).toBe(css);
  });

  it('draws each new frame without smoothing, and a new state before the next paint', async () => {
    const { sources, pending, ok } = controlledSources(ZUKI);
    const view = render(<SpriteCanvas pack={ZUKI} state="IDLE" label="Zuki" sources={sources} />);
    expect(frames()).toEqual([]);
    await pending[0]?.answer(ok('zuki'));
    expect(frames()).toEqual([['zuki', 0]]);
    expect(
      drawn.filter(({ call }) => call[0] === 'drawImage').every(({ call }) => call[1] === false),
    ).toBe(true);

    act(() => void vi.advanceTimersByTime(1600));
    expect(frames().at(-1)).toEqual(['zuki', 22]);

    view.rerender(
      <SpriteCanvas pack={ZUKI} state="TASK_COMPLETED" label="Zuki" sources={sources} />,
    );
    expect(frames().at(-1)).toEqual(['zuki', 13]);

    // A resize clears the canvas; the same frame is drawn again at the new side at once.
    view.rerender(
      <SpriteCanvas pack={ZUKI} state="TASK_COMPLETED" label="Zuki" sources={sources} scale={4} />,
    );
    const last = drawn.at(-1)?.call ?? [];
    expect([frames().at(-1), last[9], last[10]]).toEqual([['zuki', 13], 128, 128]);
  });

  it('keeps the frame while not running or while the page is hidden', async () => {
    const { sources, pending, ok } = controlledSources(ZUKI);
    const view = render(
      <SpriteCanvas pack={ZUKI} state="IDLE" label="Zuki" sources={sources} running={false} />,
    );
    await pending[0]?.answer(ok('zuki'));
    act(() => void vi.advanceTimersByTime(5000));
    expect(frames()).toEqual([['zuki', 0]]);

    view.rerender(<SpriteCanvas pack={ZUKI} state="IDLE" label="Zuki" sources={sources} />);
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    act(() => void vi.advanceTimersByTime(5000));
    expect(frames()).toEqual([['zuki', 0]]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('shows one still frame when the user asks for reduced motion', async () => {
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: query === '(prefers-reduced-motion: reduce)',
      addEventListener: () => {},
      removeEventListener: () => {},
    }));
    const { sources, pending, ok } = controlledSources(ZUKI);
    render(<SpriteCanvas pack={ZUKI} state="TASK_COMPLETED" label="Zuki" sources={sources} />);
    await pending[0]?.answer(ok('zuki'));
    act(() => void vi.advanceTimersByTime(5000));
    expect(frames()).toEqual([['zuki', 13]]);
  });

  it('keeps the old character on screen until the new pack has loaded', async () => {
    const other = makePack('other');
    const { sources, pending, ok } = controlledSources(ZUKI);
    const view = render(<SpriteCanvas pack={ZUKI} state="IDLE" label="Zuki" sources={sources} />);
    await pending[0]?.answer(ok('zuki'));
    const before = drawn.length;
    view.rerender(<SpriteCanvas pack={other} state="IDLE" label="Zuki" sources={sources} />);
    act(() => void vi.advanceTimersByTime(1000));
    // Nothing cleared: the old character stays while the new sheet loads.
    expect(drawn.slice(before)).toEqual([]);
    await pending[1]?.answer(ok('other'));
    // The new sheet is drawn with the new pack's own first frame.
    expect(frames().slice(-1)).toEqual([['other', 0]]);
  });
});

describe('CompanionSprite', () => {
  // The built-in sheet never finishes decoding here (see ui/test-setup.ts); the element is tested.
  it.each([
    ['DAY_COMPLETED', {}, 'Zuki, day completed'],
    ['COMPLETED', { hover: true }, 'Zuki, completed'],
    ['IDLE', { companionId: 'gone' }, 'Zuki, idle'],
  ] as const)('%s with %o is named "%s"', (state, props, name) => {
    render(<CompanionSprite state={state} {...props} />);
    expect(screen.getByRole('img', { name })).toBeTruthy();
  });

  it('fits its box by default and follows the scale when given', () => {
    const view = render(<CompanionSprite state="IDLE" />);
    expect(screen.getByRole<HTMLCanvasElement>('img').width).toBe(32);
    expect((screen.getByRole('img').parentElement as HTMLElement).style.width).toBe('40px');
    view.rerender(
      <CompanionSprite state="IDLE" scale={3} opacity={0.5} className="zuki-outline" />,
    );
    const canvas = screen.getByRole<HTMLCanvasElement>('img');
    expect([canvas.width, canvas.style.opacity]).toEqual([96, '0.5']);
    expect(canvas.parentElement?.classList.contains('zuki-outline')).toBe(true);
  });
});
