import { X } from 'lucide-react';
import { useRef } from 'react';
import type { ReactNode, RefObject } from 'react';
import { Button } from './basics';
import { LAYERS } from './layers';
import { useModalFocus } from './modalFocus';

/**
 * A dialog over the page below the title bar (which stays usable). Escape anywhere and a press
 * on the backdrop close it; presses inside the dialog do not. While it is open the keyboard focus
 * stays inside it and the page behind is inert.
 */
export function Modal({
  title,
  onClose,
  initialFocus,
  returnFocus,
  children,
}: {
  title: string;
  onClose: () => void;
  /** What gets the focus on opening (a confirmation's "Cancel"); else the first field. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** What gets the focus when closing brings a control of its own; else where it was before. */
  returnFocus?: () => HTMLElement | null;
  children: ReactNode;
}) {
  const layer = useRef<HTMLDivElement>(null);
  useModalFocus(layer, { initialFocus, onEscape: onClose, returnFocus });

  return (
    <div
      ref={layer}
      style={{ zIndex: LAYERS.dialog }}
      className="fixed inset-x-0 top-9 bottom-0 flex items-center justify-center bg-canvas/70 p-6"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        className="flex max-h-full w-full max-w-[512px] flex-col overflow-y-auto rounded-2xl border border-hairline bg-surface-mid p-5 shadow-pop outline-none"
      >
        <div className="mb-4 flex items-center justify-between gap-3">
          <h2 className="font-display text-xl font-semibold text-fg">{title}</h2>
          <Button variant="ghost" size="sm" aria-label="Close dialog" onClick={onClose}>
            <X size={16} aria-hidden />
          </Button>
        </div>
        {children}
      </div>
    </div>
  );
}
