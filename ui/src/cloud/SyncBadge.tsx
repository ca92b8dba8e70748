// The title bar's sync badge: where this computer's data is, with a popover
// of the facts and a way to sync now or to the settings.
import * as Popover from "@radix-ui/react-popover";
import { Cloud, CloudOff, RefreshCw, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { formatAgo, formatCount } from "../shared/format";
import { useAppStore } from "../shared/store";
import { Button } from "../shared/widgets";
import { STATE_LABEL, syncState, waitingSuffix, type SyncState } from "./cloud";
import { useCloudStatus, cloudCommands } from "./queries";
import "./cloud.css";

const HEADING: Record<SyncState, string> = {
  local: "Everything is saved on this computer",
  synced: "Everything is backed up to the cloud",
  syncing: "Uploading changes",
  offline: "Working offline",
  issue: "Upload paused",
};

const BACKGROUND = "Changes upload in the background a few seconds after they happen. Selling never waits for it.";

export function SyncBadge() {
  const status = useCloudStatus().data;
  const online = useAppStore((s) => s.online);
  const [open, setOpen] = useState(false);
  const state = syncState(status, online);
  const connected = !!status?.connected;
  const text =
    state === "local"
      ? "Tillane never needs the internet to sell. Connect to the cloud in Settings to see your shop from any browser."
      : state === "offline"
        ? "Everything keeps working. Changes are saved here and upload automatically when the internet returns."
        : state === "issue"
          ? status?.lastError
          : BACKGROUND;
  const toSettings = (section: string) => {
    setOpen(false);
    useAppStore.getState().go("settings", { section });
  };
  const icon =
    state === "syncing" ? <RefreshCw size={14} className="spin" aria-hidden /> : state === "issue" ? <TriangleAlert size={14} aria-hidden /> : <span className={`sync-dot sync-${state}`} aria-hidden />;
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger className={`sync-badge sync-${state}`} title="Where your data is saved">
        {icon}
        <span className="sync-label">
          {STATE_LABEL[state]}
          {waitingSuffix(state, status?.pending ?? 0)}
        </span>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content className="popover sync-pop" align="end" sideOffset={6}>
          <div className="sync-pop-head">
            {state === "offline" ? <CloudOff size={18} /> : state === "issue" ? <TriangleAlert size={18} /> : <Cloud size={18} />}
            <strong>{HEADING[state]}</strong>
          </div>
          <p className="muted small">{text}</p>
          <dl className="summary sync-facts">
            {connected && (
              <>
                <dt>Cloud account</dt>
                <dd>{status?.email}</dd>
                <dt>Waiting to upload</dt>
                <dd>{status && status.pending > 0 ? formatCount(status.pending) : "Nothing"}</dd>
                <dt>Last upload</dt>
                <dd>{formatAgo(status?.lastSync)}</dd>
              </>
            )}
            <dt>Last backup</dt>
            <dd>{formatAgo(status?.lastBackup)}</dd>
          </dl>
          <div className="row-between sync-pop-foot">
            <Button size="sm" variant="ghost" onClick={() => toSettings(connected ? "sync" : "backup")}>
              {connected ? "Sync settings" : "Backup & restore"}
            </Button>
            {connected ? (
              <Button size="sm" variant="primary" onClick={() => void cloudCommands.cloudSyncNow()}>
                Sync now
              </Button>
            ) : (
              <Button size="sm" variant="primary" onClick={() => toSettings("sync")}>
                Connect
              </Button>
            )}
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
