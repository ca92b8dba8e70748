// What the other areas and the app shell may use of the cloud area.
export { JoinShop } from "./JoinShop";
export { SyncBadge } from "./SyncBadge";
export { syncSettings } from "./CloudSection";
export { cloudCommands } from "./queries";
