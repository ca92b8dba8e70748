import { useAppStore } from "../shared/store";
import { CommandPalette } from "./palette/CommandPalette";
import { UpdateDialog } from "../shared/update/UpdateNotice";
import { ApprovalDialog } from "../team";
import { EndShiftDialog, StartShiftDialog } from "../sales";
import { DrawerExpenseForm } from "../sales";
import { built } from "../shared/backend";
import { ScreenErrorBoundary } from "./ScreenErrorBoundary";
import { ScreenRouter } from "./ScreenRouter";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";

export function AppLayout() {
  const route = useAppStore((s) => s.route);
  const navOpen = useAppStore((s) => s.navOpen);
  const key = route.name + JSON.stringify(route.params);
  return (
    <div className={"app" + (navOpen ? " nav-open" : "")}>
      <TitleBar />
      <div className="app-body">
        <Sidebar />
        <div className="nav-scrim" onClick={() => useAppStore.getState().setNavOpen(false)} />
        <main key={key} tabIndex={-1} className={"main" + (route.name === "pos" ? " main-fixed" : "")}>
          <ScreenErrorBoundary>
            <ScreenRouter route={route} />
          </ScreenErrorBoundary>
        </main>
      </div>
      <CommandPalette />
      <ApprovalDialog />
      {built.shifts && <StartShiftDialog />}
      {built.shifts && <EndShiftDialog />}
      <DrawerExpenseForm />
      <UpdateDialog />
    </div>
  );
}
