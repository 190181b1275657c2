// The app's tray item and menu as a tray host sees them on the session bus.

import { spawnSync } from 'node:child_process';

// One method call on the private session bus; answers gdbus's text of the reply.
function busCall(desktop, dest, path, method, ...args) {
  const r = spawnSync(
    'gdbus',
    ['call', '--session', '--dest', dest, '--object-path', path, '--method', method, ...args],
    { env: desktop.env, encoding: 'utf8' },
  );
  if (r.status !== 0) throw new Error(`gdbus call ${dest} ${method}: ${r.stderr}`);
  return r.stdout;
}

// The app's tray item as a tray host sees it: the StatusNotifierItem the app with this process id
// owns on the session bus, and its menu (com.canonical.dbusmenu) at the path the item names.
const ITEM_PATH = '/StatusNotifierItem';

const ITEM = 'org.kde.StatusNotifierItem';

const trayBusName = (pid) => `org.kde.StatusNotifierItem-${pid}-1`;

export function trayItem(desktop, pid) {
  const name = trayBusName(pid);
  return {
    name,
    // gdbus's text of a property's value, e.g. "<'TAVRIN'>".
    property(property) {
      return busCall(
        desktop,
        name,
        ITEM_PATH,
        'org.freedesktop.DBus.Properties.Get',
        ITEM,
        property,
      ).trim();
    },
    // Activate, SecondaryActivate or ContextMenu at a screen point, as a host sends a click.
    click(method, x = 0, y = 0) {
      busCall(desktop, name, ITEM_PATH, `${ITEM}.${method}`, String(x), String(y));
    },
  };
}

// The tray's menu items in order; with `submenus`, each submenu's items follow their parent.
export function trayMenu(desktop, pid, { submenus = false } = {}) {
  const item = trayItem(desktop, pid);
  const menuPath = item.property('Menu').match(/objectpath '([^']+)'/)?.[1];
  if (!menuPath) throw new Error('the tray item names no menu');
  const layout = busCall(
    desktop,
    item.name,
    menuPath,
    'com.canonical.dbusmenu.GetLayout',
    '0',
    submenus ? '@i -1' : '1',
    '[]',
  );
  const items = [];
  for (const m of layout.matchAll(/<\((\d+), \{([^}]*)\}/g)) {
    const props = m[2];
    const label = props.match(/'label': <'([^']*)'>/)?.[1];
    const type = props.match(/'type': <'([^']*)'>/)?.[1];
    const enabled = !/'enabled': <false>/.test(props);
    items.push({ id: Number(m[1]), label: type === 'separator' ? '-' : label, enabled });
  }
  return {
    items,
    click(label) {
      const item = items.find((i) => i.label === label);
      if (!item)
        throw new Error(`no tray item "${label}" in ${items.map((i) => i.label).join(', ')}`);
      busCall(
        desktop,
        trayBusName(pid),
        menuPath,
        'com.canonical.dbusmenu.Event',
        String(item.id),
        'clicked',
        '<int32 0>',
        '0',
      );
    },
  };
}
