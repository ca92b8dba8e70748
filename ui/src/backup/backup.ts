// The backup screen's records and rules.
import { invokeCommand as call } from "../shared/api";

/** The commands of this area, typed as the program answers them. */
export const backupCommands = {
  backupStatus: () => call<BackupStatus>("backup_status"),
  backupNow: () => call<BackupFile>("backup_now"),
  restoreBackup: (path: string, pin: string, password?: string | null) => call<null>("restore_backup", { path, pin, password }),
  backupExport: (path: string, password: string) => call<null>("backup_export", { path, password }),
};
export interface BackupFile {
  path: string;
  name: string;
  size: number;
  modified: string;
}

export interface BackupStatus {
  dir: string;
  files: BackupFile[];
  dbSize: number;
}

export const backupKeys = { status: ["backup"] as const };

/** Newest copies younger than this wear the "ok" badge. */
export const FRESH_MS = 129_600_000;

export function kb(bytes: number): string {
  return `${Math.round(bytes / 1024)} KB`;
}

export function badgeKind(newest: BackupFile | undefined, now: number = Date.now()): "ok" | "warn" {
  return newest && now - new Date(newest.modified).getTime() < FRESH_MS ? "ok" : "warn";
}

/** Decided by the name; the back end decides by the file's first bytes. */
export function looksProtected(path: string): boolean {
  return path.toLowerCase().endsWith(".tillanebackup");
}

export function suggestedName(now: Date = new Date()): string {
  return `tillane-${now.toISOString().slice(0, 10)}.tillanebackup`;
}

/** Restore is possible with a PIN of 4 or more and, for a protected file, a password of 8 or more code units. */
export function mayRestore(pin: string, password: string, protectedFile: boolean): boolean {
  return pin.length >= 4 && (!protectedFile || password.length >= 8);
}
