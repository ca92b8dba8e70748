// The update check, the title-bar button, the install dialog and the version row.
import { useQuery } from "@tanstack/react-query";
import { ArrowUp } from "lucide-react";
import { useState } from "react";
import { inShellWindow } from "../channel";
import { shell, type AvailableUpdate } from "../shell";
import { hasPermission, useAppStore } from "../store";
import { showError } from "../errors";
import { Badge, Button, Callout } from "../widgets";
import { Modal } from "../widgets/Modal";
import { create } from "zustand";
import { useCartStore } from "../cart/cartStore";

export const updateKeys = {
  update: ["update"] as const,
  version: ["version"] as const,
};

/** Lines of the Sell screen's unfinished bill: installing waits until it is finished or held. */
const useOpenBillLines = () => useCartStore((s) => s.lines.length);

const updateDialog = create<{ open: boolean }>(() => ({ open: false }));
export const openUpdateDialog = () => updateDialog.setState({ open: true });

export function useUpdateCheck() {
  return useQuery<AvailableUpdate | null>({
    queryKey: updateKeys.update,
    queryFn: () => shell.checkUpdate(20_000).catch(() => null),
    enabled: inShellWindow,
    refetchInterval: 21_600_000,
    refetchIntervalInBackground: true,
    staleTime: 3_600_000,
    retry: false,
  });
}

export function useVersion() {
  return useQuery({ queryKey: updateKeys.version, queryFn: () => shell.version(), staleTime: Infinity, gcTime: Infinity });
}

export function UpdateButton() {
  const { data } = useUpdateCheck();
  const session = useAppStore((s) => s.session);
  if (!data || !hasPermission("settings", session)) return null;
  return (
    <button type="button" className="update-btn" title="A new version of Tillane is ready" onClick={openUpdateDialog}>
      <ArrowUp size={14} /> Update
    </button>
  );
}

export function installProgress(total: number, received: number): number {
  return total > 0 ? Math.round((received / total) * 100) : 0;
}

export function UpdateDialog() {
  const open = updateDialog((s) => s.open);
  const { data } = useUpdateCheck();
  const version = useVersion().data ?? "dev";
  const lines = useOpenBillLines();
  const [progress, setProgress] = useState<number | null>(null);
  if (!data) return null;
  const installing = progress !== null;
  const close = () => updateDialog.setState({ open: false });

  const install = async () => {
    setProgress(0);
    let total = 0;
    let received = 0;
    try {
      await shell.installUpdate((e) => {
        if (e.event === "Started") total = e.data.contentLength ?? 0;
        else if (e.event === "Progress") {
          received += e.data.chunkLength;
          if (total > 0) setProgress(installProgress(total, received));
        }
      });
      await shell.restart();
    } catch (e) {
      setProgress(null);
      showError(e);
    }
  };

  return (
    <Modal
      open={open}
      onClose={close}
      closable={!installing}
      title={`Tillane ${data.version} is ready`}
      sub={`You have ${version}.`}
      footer={
        <>
          <span className="grow" />
          <Button onClick={close} disabled={installing}>
            Later
          </Button>
          <Button variant="primary" busy={installing} disabled={lines > 0} onClick={install}>
            {installing ? `Installing… ${progress}%` : "Install and restart"}
          </Button>
        </>
      }
    >
      {data.body && <div className="release-notes">{data.body}</div>}
      {lines > 0 && <Callout kind="warn">Finish or hold the bill on the Sell screen first.</Callout>}
      <Callout>Tillane closes for about a minute and opens again by itself. Your data stays as it is; nothing needs to be entered again.</Callout>
    </Modal>
  );
}

export function VersionRow() {
  const version = useVersion().data ?? "dev";
  const check = useUpdateCheck();
  const session = useAppStore((s) => s.session);
  const [asked, setAsked] = useState(false);
  const [checking, setChecking] = useState(false);
  const runCheck = async () => {
    setChecking(true);
    try {
      if (inShellWindow) await check.refetch();
    } finally {
      setChecking(false);
      setAsked(true);
    }
  };
  return (
    <div className="version-row">
      <span>Tillane {version}</span>
      {check.data ? (
        <>
          <Badge kind="accent">{check.data.version} available</Badge>
          {hasPermission("settings", session) && (
            <Button size="sm" variant="primary" onClick={openUpdateDialog}>
              Install
            </Button>
          )}
        </>
      ) : (
        <>
          <Button size="sm" busy={checking || check.isFetching} onClick={runCheck}>
            Check for updates
          </Button>
          {asked && !checking && !check.isFetching && <span className="muted">You have the latest version.</span>}
        </>
      )}
    </div>
  );
}
