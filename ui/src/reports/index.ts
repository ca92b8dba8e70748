// What the other areas and the app shell may use of the reports area.
export { AlertsBell } from "./AlertsBell";
export { HomeScreen } from "./HomeScreen";
export { ReportsScreen } from "./ReportsScreen";
export { pillFor } from "./dashboard";
export type { Pill } from "./dashboard";
export { useDashboard } from "./queries";
export { reportCommands } from "./queries";
