/*
 * The Companion page's preview scenes: the page as it opens ('companion-saved'), with an edit not
 * yet applied ('companion-unsaved'), after a save ('companion-applied') and after a failed one
 * ('companion-failed'). The page is driven the way a user drives it, by its own buttons.
 */
import { HostError } from '../../ui/shared/host';
import type { AppStore } from '../../ui/main/store/appStore';
import { fakeMonitor } from '../../ui/shared/companion/placementTesting';
import { whenReady } from './todayScenes';

export const COMPANION_SCENES = [
  'companion-saved',
  'companion-unsaved',
  'companion-applied',
  'companion-failed',
];

/** The host's displays for the page's monitor list. */
export const companionMonitors = () => [
  fakeMonitor('\\\\.\\DISPLAY1', 0, 0, 1920, 1080, 40),
  fakeMonitor('\\\\.\\DISPLAY2', 1920, 0, 2560, 1440),
];

function pressWhenShown(match: (b: HTMLButtonElement) => boolean, then?: () => void) {
  const poll = setInterval(() => {
    const button = [...document.querySelectorAll('button')].find(match);
    if (!button) return;
    clearInterval(poll);
    button.click();
    then?.();
  }, 50);
}

const byText = (text: string) => (b: HTMLButtonElement) => b.textContent?.includes(text) ?? false;

export function applyCompanionScene(store: AppStore, scene: string): void {
  if (!COMPANION_SCENES.includes(scene)) return;
  const apply = () => {
    store.setState({
      zukiVisible: true,
      zukiMonitor: '\\\\.\\DISPLAY1',
      saveCompanionSettings: (settings) =>
        scene === 'companion-failed'
          ? Promise.reject(new HostError('database is locked', 'busy'))
          : Promise.resolve(store.setState({ companionSettings: { ...settings } })),
    });
    if (scene === 'companion-saved') return;
    pressWhenShown(byText('4× High DPI'), () => {
      if (scene === 'companion-unsaved') return;
      pressWhenShown(byText('Save & Apply Changes'));
    });
  };
  whenReady(store, apply);
}
