/*
 * The Companion page: a draft of the companion settings with a live preview, stored and applied
 * only by "Save & Apply Changes". A few controls act at once and are not part of the draft: "Show
 * Zuki", the monitor buttons and "Reset to bottom-right", and the preview-state buttons. Each
 * section is a part of its own; this file lays them out and lists the displays.
 */
import { useEffect, useState } from 'react';
import { availableMonitors } from '../../shared/host';
import type { Monitor } from '../../shared/host';
import { useAppStore } from '../store/appStore';
import { AppearanceSection } from './AppearanceSection';
import { CompanionHeader } from './CompanionHeader';
import { CompanionPicker } from './CompanionPicker';
import { DesktopSection } from './DesktopSection';
import { LivePreviewSection } from './LivePreviewSection';
import { NudgesSection } from './NudgesSection';
import { SaveBar } from './SaveBar';
import { useCompanionDraft } from './useCompanionDraft';

export function CompanionPage() {
  const zukiMonitor = useAppStore((s) => s.zukiMonitor);
  const editor = useCompanionDraft();
  const [monitors, setMonitors] = useState<Monitor[]>([]);

  useEffect(() => {
    let gone = false;
    availableMonitors()
      .then((list) => {
        if (!gone) setMonitors(list);
      })
      .catch((error: unknown) => console.error('[companion] monitors', error));
    return () => {
      gone = true;
    };
  }, []);

  const activeIndex = monitors.findIndex((m) => m.name !== null && m.name === zukiMonitor);

  return (
    <div className="flex flex-col gap-6 px-8 pt-7 pb-28">
      <CompanionHeader editor={editor} monitors={monitors} activeIndex={activeIndex} />
      <div className="grid grid-cols-1 gap-6 lg:grid-cols-12">
        <div className="flex flex-col gap-6 lg:col-span-5">
          <LivePreviewSection draft={editor.draft} />
          <CompanionPicker editor={editor} />
        </div>
        <div className="flex flex-col gap-6 lg:col-span-7">
          <AppearanceSection editor={editor} />
          <DesktopSection
            editor={editor}
            monitors={monitors}
            activeIndex={activeIndex}
            zukiMonitor={zukiMonitor}
          />
          <NudgesSection editor={editor} />
        </div>
      </div>
      <SaveBar
        saveStatus={editor.saveStatus}
        unsaved={editor.unsaved}
        onSave={editor.save}
        onRestore={editor.restore}
      />
    </div>
  );
}
