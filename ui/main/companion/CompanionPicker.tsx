/*
 * The Companion page's "Companion Selection": one choice per character pack, in the registry's
 * order, each with its preview tile; the chosen one goes into the draft.
 */
import { CheckCircle2, PawPrint } from 'lucide-react';
import type { CompanionPack } from '../../shared/companion/pack';
import { companionPacks, packPreviewImage } from '../../shared/companion/packs';
import { ChoiceGroup } from '../kit';
import type { ChoiceOption } from '../kit';
import { choiceFace, SettingsSection } from './settingsControls';
import type { DraftEditor } from './settingsControls';

const packFace = choiceFace('flex w-full items-center gap-3');

function packChoice(pack: CompanionPack, checked: boolean): ChoiceOption<string> {
  const image = packPreviewImage(pack);
  const zuki = pack.manifest.id === 'zuki';
  return {
    value: pack.manifest.id,
    label: (
      <>
        <span className="relative flex size-12 shrink-0 items-center justify-center rounded-lg bg-canvas">
          {image && <img src={image} alt="" width={32} height={32} className="pixelated" />}
          {checked && <span className="absolute right-1 bottom-1 size-1.5 rounded-full bg-focus" />}
        </span>
        <span className="min-w-0 flex-1">
          <span className="flex items-center gap-2 text-[13px] font-medium text-fg">
            {zuki ? 'Zuki the Frog' : pack.manifest.name}
            {checked && (
              <span className="rounded-full bg-focus/10 px-2 font-mono text-[10px] text-focus-soft">
                Active
              </span>
            )}
          </span>
          <span className="block text-xs text-fg-muted">
            {zuki ? 'Calm presence • Grounded & patient' : `v${pack.manifest.version}`}
          </span>
        </span>
        {checked && (
          <span className="flex size-5 items-center justify-center rounded-full bg-focus text-focus-ink">
            <CheckCircle2 size={13} aria-hidden />
          </span>
        )}
      </>
    ),
  };
}

export function CompanionPicker({ editor: { draft, edit } }: { editor: DraftEditor }) {
  const options = companionPacks.map((pack) =>
    packChoice(pack, draft.companionId === pack.manifest.id),
  );
  return (
    <SettingsSection
      title="Companion Selection"
      subtitle="Choose your calm desktop presence."
      icon={PawPrint}
    >
      <ChoiceGroup
        label="Companion"
        options={options}
        value={draft.companionId}
        onChange={(id) => edit('companionId', id)}
        className="flex flex-col gap-2"
        face={packFace}
      />
    </SettingsSection>
  );
}
