// The settings section "Backup & restore": the copies, the folder, a copy on
// demand, a protected copy and, for the owner, restoring one.
import { useQuery } from "@tanstack/react-query";
import { Database, DatabaseBackup, FolderOpen, HardDrive, History, Lock } from "lucide-react";
import { useEffect, useState } from "react";
import { api } from "../shared/api";
import { showError } from "../shared/errors";
import { hasTag, MessageTag } from "../shared/messageTags";
import { formatAgo, formatWhen } from "../shared/format";
import { invalidateAll, queryClient } from "../shared/queryClient";
import { shell } from "../shared/shell";
import { showToast, useAppStore } from "../shared/store";
import { Badge, Button, Callout, Field, Input, PinInput } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import type { SectionProps, SettingsSection } from "../shared/settings";
import "./backup.css";
import { backupKeys, badgeKind, kb, looksProtected, mayRestore, suggestedName, backupCommands } from "./backup";

export function BackupSection({ value, edit, mayChange }: SectionProps) {
  const session = useAppStore((s) => s.session);
  const owner = session?.roleName === "Owner";
  const status = useQuery({ queryKey: backupKeys.status, queryFn: () => backupCommands.backupStatus() });
  const [busy, setBusy] = useState(false);
  const [restorePath, setRestorePath] = useState<string | null>(null);
  const [protectedOpen, setProtectedOpen] = useState(false);
  const st = status.data;
  const newest = st?.files[0];
  const folder = value("backup.dir");

  const backupNow = async () => {
    setBusy(true);
    try {
      const made = (await backupCommands.backupNow());
      showToast(`Backup saved and checked · ${kb(made.size)}`);
      await status.refetch();
      void invalidateAll();
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };
  const chooseRestore = async () => {
    try {
      const path = await shell.openDialog({ title: "Choose a Tillane backup", filters: [{ name: "Tillane backup", extensions: ["db", "tillanebackup"] }], defaultPath: st?.dir });
      if (path) setRestorePath(path);
    } catch (e) {
      showError(e);
    }
  };
  const chooseFolder = async () => {
    try {
      const dir = await shell.openDialog({ directory: true, title: "Choose a folder for backups", defaultPath: folder || st?.dir });
      if (!dir) return;
      edit("backup.dir", dir);
      showToast("Folder chosen. Save changes to use it.", "info");
    } catch (e) {
      showError(e);
    }
  };

  return (
    <>
      <section className="panel">
        <div className="row-between">
          <h2>Backup</h2>
          {newest ? <Badge kind={badgeKind(newest)}>Last backup {formatAgo(newest.modified)}</Badge> : st && <Badge kind="warn">No backup yet</Badge>}
        </div>
        <p className="muted">
          A full copy of the database is made automatically once a day and when a shift closes, then checked. The last 30 copies are kept. For safety, choose a folder on a USB drive or a second disk.
        </p>
        <div className="row wrap backup-actions">
          <Button variant="primary" busy={busy} onClick={backupNow}>
            <DatabaseBackup size={16} aria-hidden /> Back up now
          </Button>
          {mayChange && (
            <Button onClick={() => setProtectedOpen(true)}>
              <Lock size={16} aria-hidden /> Save a protected copy…
            </Button>
          )}
          {owner && (
            <Button onClick={chooseRestore}>
              <History size={16} aria-hidden /> Restore from a backup…
            </Button>
          )}
        </div>
        <div className="setting-row">
          <div className="row">
            <HardDrive size={18} aria-hidden />
            <div>
              <div className="setting-title">Backup folder</div>
              <div className="mono selectable small">{folder || st?.dir || "…"}</div>
            </div>
          </div>
          {mayChange && (
            <div className="setting-control row wrap">
              <Button size="sm" onClick={chooseFolder}>
                <FolderOpen size={14} aria-hidden /> Change
              </Button>
              {folder !== "" && (
                <Button size="sm" variant="ghost" onClick={() => edit("backup.dir", "")}>
                  Use default
                </Button>
              )}
            </div>
          )}
        </div>
      </section>
      <section className="panel">
        <div className="row-between">
          <h2>Saved backups</h2>
          {st && <span className="muted small">Database {kb(st.dbSize)}</span>}
        </div>
        {st &&
          (st.files.length === 0 ? (
            <p className="muted">No backups in this folder yet.</p>
          ) : (
            <table className="table">
              <tbody>
                {st.files.slice(0, 15).map((f) => (
                  <tr key={f.path}>
                    <td>{formatWhen(f.modified)}</td>
                    <td className="mono small">{f.name}</td>
                    <td className="num">{kb(f.size)}</td>
                    {owner && (
                      <td className="num">
                        <Button size="sm" onClick={() => setRestorePath(f.path)}>
                          Restore
                        </Button>
                      </td>
                    )}
                  </tr>
                ))}
              </tbody>
            </table>
          ))}
      </section>
      <RestoreBackupDialog path={restorePath} onClose={() => setRestorePath(null)} />
      <ProtectedCopyDialog open={protectedOpen} onClose={() => setProtectedOpen(false)} />
    </>
  );
}

export function RestoreBackupDialog({ path, onClose }: { path: string | null; onClose: () => void }) {
  const [pin, setPin] = useState("");
  const [password, setPassword] = useState("");
  const [askPassword, setAskPassword] = useState(false);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    setPin("");
    setPassword("");
    setAskPassword(false);
  }, [path]);
  const isProtected = !!path && (looksProtected(path) || askPassword);

  const restore = async () => {
    if (!path) return;
    setBusy(true);
    try {
      await backupCommands.restoreBackup(path, pin, isProtected ? password : null);
      queryClient.clear();
      const status = await api.setupStatus().catch(() => null);
      if (status) useAppStore.getState().setStatus(status);
      useAppStore.getState().setSession(null);
      showToast("Backup restored. Sign in again.");
      onClose();
    } catch (e) {
      // A protected file under another name: offer the password field.
      if (hasTag(e, MessageTag.PasswordNeeded)) setAskPassword(true);
      showError(e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={path !== null}
      onClose={onClose}
      title="Restore this backup?"
      sub={<span className="mono selectable">{path}</span>}
      footer={
        <>
          <span className="grow" />
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="danger" busy={busy} disabled={!mayRestore(pin, password, isProtected)} onClick={restore}>
            Restore
          </Button>
        </>
      }
    >
      <div className="stack">
        <Callout kind="warn">Everything on this computer will be replaced by the backup. The current data is backed up first, so this can be undone by restoring that copy.</Callout>
        {isProtected && (
          <Field label="Backup password" hint="The password chosen when this protected copy was saved">
            {(id) => <Input id={id} type="password" autoFocus value={password} onChange={(e) => setPassword(e.target.value)} />}
          </Field>
        )}
        <Field label="Your PIN">{(id) => <PinInput id={id} autoFocus={!isProtected} value={pin} onChange={setPin} max={6} />}</Field>
      </div>
    </Modal>
  );
}

export function ProtectedCopyDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [pw, setPw] = useState("");
  const [again, setAgain] = useState("");
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    setPw("");
    setAgain("");
  }, [open]);
  const mismatch = again !== "" && again !== pw;

  const save = async () => {
    let path: string | null;
    try {
      path = await shell.saveDialog({ defaultPath: suggestedName(), filters: [{ name: "Protected Tillane backup", extensions: ["tillanebackup"] }] });
    } catch (e) {
      showError(e);
      return;
    }
    if (!path) return;
    setBusy(true);
    try {
      await backupCommands.backupExport(path, pw);
      showToast("Protected copy saved. Keep the password somewhere safe; without it the copy cannot be opened.");
      onClose();
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Save a protected copy"
      sub="Everything in Tillane, locked with a password you choose."
      footer={
        <>
          <span className="grow" />
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" busy={busy} disabled={pw.length < 8 || pw !== again} onClick={save}>
            Choose where to save
          </Button>
        </>
      }
    >
      <div className="stack">
        <Field label="Backup password" hint="At least 8 characters">
          {(id) => <Input id={id} type="password" autoFocus value={pw} onChange={(e) => setPw(e.target.value)} />}
        </Field>
        <Field label="Repeat password" error={mismatch ? "The passwords don't match." : undefined}>
          {(id) => <Input id={id} type="password" invalid={mismatch} value={again} onChange={(e) => setAgain(e.target.value)} />}
        </Field>
        <Callout kind="warn">There is no way to open the copy without this password, not even for support. Write it down and keep it away from the copy.</Callout>
      </div>
    </Modal>
  );
}

export const backupSettings: SettingsSection = { group: "Data", id: "backup", label: "Backup & restore", shop: false, icon: Database, Body: BackupSection };
