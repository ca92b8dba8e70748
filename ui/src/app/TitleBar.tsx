import { ChevronDown, Menu, Search } from "lucide-react";
import { hasPermission, useAppStore } from "../shared/store";
import { Kbd } from "../shared/widgets";
import { UpdateButton } from "../shared/update/UpdateNotice";
import { built } from "../shared/backend";
import { SyncBadge } from "../cloud";
import { Brand } from "../shared/frame/Brand";
import { UserMenu } from "../shared/frame/UserMenu";
import { WindowButtons } from "../shared/frame/WindowButtons";
import { AlertsBell } from "../reports";

export function TitleBar() {
  const status = useAppStore((s) => s.status);
  const session = useAppStore((s) => s.session);
  const navOpen = useAppStore((s) => s.navOpen);
  const setNavOpen = useAppStore((s) => s.setNavOpen);
  const setPalette = useAppStore((s) => s.setPalette);
  const mayChange = hasPermission("settings", session);
  return (
    <header className="titlebar" data-drag-region>
      <button type="button" className="menu-btn btn btn-ghost btn-icon btn-sm" aria-label="Menu" onClick={() => setNavOpen(!navOpen)}>
        <Menu size={18} />
      </button>
      <span data-drag-region>
        <Brand />
      </span>
      <button
        type="button"
        className="business-btn"
        title="Business and branch"
        onClick={() => mayChange && useAppStore.getState().go("settings", { section: "business" })}
      >
        <span className="business-name">{status?.businessName || "Tillane"}</span>
        {status?.branchName && <span className="business-branch">· {status.branchName}</span>}
        <ChevronDown size={14} />
      </button>
      <div className="titlebar-search" data-drag-region>
        <button type="button" className="search-btn" title="Search (Ctrl+K)" onClick={() => setPalette(true)}>
          <Search size={16} />
          <span className="search-text">Search medicines, customers, bills or type a command</span>
          <Kbd>Ctrl K</Kbd>
        </button>
      </div>
      <div className="titlebar-right">
        <UpdateButton />
        {built.cloud && <SyncBadge />}
        {built.dashboard && session && <AlertsBell />}
        <UserMenu />
        <WindowButtons />
      </div>
    </header>
  );
}
