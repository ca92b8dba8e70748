// What the other areas and the app shell may use of the backup area.
export { backupSettings } from "./BackupSection";
export { backupCommands } from "./backup";
