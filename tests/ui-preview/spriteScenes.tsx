/*
 * Screenshot scenes of the companion character: every frame of the built-in sheet at 8× with
 * the real blit, and every sprite state and the pages' sizes on the dark canvas and on a light
 * surface, drawn by the real sprite component (held still on each clip's first frame). Styles
 * are inline: the style sheet's utilities are collected from ui/ only.
 */
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { SPRITE_STATES } from '../../ui/shared/companion/pack';
import { findPack, packSheetImage } from '../../ui/shared/companion/packs';
import { CompanionSprite, SpriteCanvas } from '../../ui/shared/companion/sprite';
import { loadPackSheet } from '../../ui/shared/companion/spriteSheet';
import { blitFrame } from '../../ui/shared/companion/spriteSize';
import type { LoadedSheet } from '../../ui/shared/companion/spriteSize';

const ZOOM = 8;
const SIDE = 32 * ZOOM;
const CANVAS = 'var(--color-canvas)';
const LIGHT = 'var(--color-fg)';
const caption = (light: boolean) => ({
  font: '10px var(--font-mono)',
  color: light ? CANVAS : 'var(--color-fg-muted)',
});
const column = { display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 6 } as const;

function useBuiltInSheet(): LoadedSheet | null {
  const [sheet, setSheet] = useState<LoadedSheet | null>(null);
  useEffect(() => {
    const pack = findPack(null);
    const image = pack && packSheetImage(pack);
    if (!pack || !image) return;
    void loadPackSheet(pack, image).then((result) => {
      if (result.ok) setSheet(result.sheet);
    });
  }, []);
  return sheet;
}

function FrameTile({ sheet, frame }: { sheet: LoadedSheet | null; frame: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const context = canvas.current?.getContext('2d');
    if (context && sheet) blitFrame(context, sheet, frame, SIDE);
  }, [sheet, frame]);
  return (
    <figure style={{ ...column, margin: 0 }}>
      <canvas
        ref={canvas}
        width={SIDE}
        height={SIDE}
        className="pixelated"
        style={{
          width: SIDE,
          height: SIDE,
          background: 'var(--color-surface-mid)',
          outline: '1px solid var(--color-hairline)',
        }}
      />
      <figcaption style={{ ...caption(false), fontSize: 12 }}>{frame}</figcaption>
    </figure>
  );
}

export function FrameGrid() {
  const sheet = useBuiltInSheet();
  return (
    <div
      style={{ display: 'grid', gridTemplateColumns: `repeat(8, ${SIDE}px)`, gap: 16, padding: 24 }}
    >
      {Array.from({ length: 24 }, (_, frame) => (
        <FrameTile key={frame} sheet={sheet} frame={frame} />
      ))}
    </div>
  );
}

function StatesOn({ light }: { light: boolean }) {
  const pack = findPack(null);
  const row = { display: 'flex', alignItems: 'flex-end', gap: 16 } as const;
  return (
    <section
      style={{
        padding: 16,
        borderRadius: 8,
        background: light ? LIGHT : CANVAS,
        border: '1px solid var(--color-hairline)',
      }}
    >
      <div style={row}>
        {SPRITE_STATES.map((state) => (
          <figure key={state} style={{ ...column, margin: 0, width: 104 }}>
            <SpriteCanvas pack={pack} state={state} scale={3} running={false} label={state} />
            <figcaption style={caption(light)}>{state}</figcaption>
          </figure>
        ))}
      </div>
      <div style={{ ...row, marginTop: 16, gap: 24 }}>
        {[26, 40, 56, 64].map((size) => (
          <figure key={size} style={{ ...column, margin: 0 }}>
            <CompanionSprite state="IDLE" size={size} running={false} />
            <figcaption style={caption(light)}>box {size}</figcaption>
          </figure>
        ))}
        {[2, 3, 4].map((scale) => (
          <figure key={scale} style={{ ...column, margin: 0 }}>
            <CompanionSprite state="FOCUSING" scale={scale} running={false} />
            <figcaption style={caption(light)}>scale {scale}</figcaption>
          </figure>
        ))}
      </div>
    </section>
  );
}

export function StateBoard() {
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 16, padding: 24 }}>
      <StatesOn light={false} />
      <StatesOn light />
    </div>
  );
}
