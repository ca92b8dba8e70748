import * as Popover from "@radix-ui/react-popover";
import { useState } from "react";
import { HandCoins, Lock, Moon, Wallet } from "lucide-react";
import { hasPermission, useAppStore } from "../store";
import { firstName, initials } from "../format";
import { lockScreen } from "../queryClient";
import { switchedTheme } from "../theme";
import { Avatar, Kbd } from "../widgets";

export function switchTheme() {
  const s = useAppStore.getState();
  s.setTheme(switchedTheme(s.theme));
}

export function UserMenu() {
  const session = useAppStore((s) => s.session);
  const [open, setOpen] = useState(false);
  if (!session) return null;
  const run = (fn: () => void) => () => {
    setOpen(false);
    fn();
  };
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger className="usermenu-btn" aria-label={session.name}>
        <Avatar text={initials(session.name)} />
        <span className="usermenu-first">{firstName(session.name)}</span>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content className="popover usermenu" align="end" sideOffset={6}>
          <div className="usermenu-head">
            <strong>{session.name}</strong>
            <div className="muted">
              {session.roleName}
              {session.shiftId ? " · shift open" : ""}
            </div>
          </div>
          <div className="divider" />
          <button type="button" className="menu-item" onClick={run(() => void lockScreen())}>
            <Lock size={16} /> Lock / switch user <Kbd>Ctrl L</Kbd>
          </button>
          {session.shiftId && (
            <button type="button" className="menu-item" onClick={run(() => window.dispatchEvent(new CustomEvent("tillane:close-shift")))}>
              <Wallet size={16} /> End shift &amp; count cash
            </button>
          )}
          {(hasPermission("sell", session) || hasPermission("expenses", session)) && (
            <button type="button" className="menu-item" onClick={run(() => window.dispatchEvent(new CustomEvent("tillane:add-expense")))}>
              <HandCoins size={16} /> Add expense <span className="muted small">cash from the drawer</span>
            </button>
          )}
          <button type="button" className="menu-item" onClick={run(switchTheme)}>
            <Moon size={16} /> Switch light / dark
          </button>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
