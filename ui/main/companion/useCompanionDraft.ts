/*
 * The Companion page's draft of the settings: edits change only the draft, "Save & Apply
 * Changes" stores it, and an untouched draft follows settings saved elsewhere (the tray, a "Less
 * often" answer) while one with unsaved changes keeps its own.
 */
import { useState } from 'react';
import type { CompanionSettings } from '../../shared/companion/settings';
import { useAppStore } from '../store/appStore';
import { followSaved, restoreDefaults, SAVE_FAILED_TEXT, settingsEqual } from './companionDraft';
import type { SaveStatus } from './companionDraft';
import type { DraftEditor, SwitchField } from './settingsControls';

export interface CompanionDraft extends DraftEditor {
  unsaved: boolean;
  saveStatus: SaveStatus;
  save: () => Promise<void>;
  restore: () => void;
}

export function useCompanionDraft(): CompanionDraft {
  const saved = useAppStore((s) => s.companionSettings);
  const saveCompanionSettings = useAppStore((s) => s.saveCompanionSettings);

  const [draft, setDraft] = useState(saved);
  const [baseline, setBaseline] = useState(saved);
  const [saveStatus, setSaveStatus] = useState<SaveStatus>({ kind: 'idle' });

  // The saved settings changed (a save here, the tray, a less-often answer): an untouched draft
  // follows them, one with unsaved changes keeps its own.
  if (saved !== baseline) {
    setDraft(followSaved(draft, baseline, saved));
    setBaseline(saved);
  }

  const edit = <K extends keyof CompanionSettings>(key: K, value: CompanionSettings[K]) => {
    setDraft((d) => ({ ...d, [key]: value }));
    setSaveStatus({ kind: 'idle' });
  };

  return {
    draft,
    edit,
    flip: (key: SwitchField) => edit(key, !draft[key]),
    unsaved: !settingsEqual(draft, saved),
    saveStatus,
    save: async () => {
      setSaveStatus({ kind: 'saving' });
      try {
        await saveCompanionSettings(draft);
        setSaveStatus({ kind: 'saved' });
      } catch (error) {
        console.error('[companion] save', error);
        setSaveStatus({ kind: 'error', message: SAVE_FAILED_TEXT });
      }
    },
    restore: () => {
      setDraft(restoreDefaults(draft));
      setSaveStatus({ kind: 'idle' });
    },
  };
}
