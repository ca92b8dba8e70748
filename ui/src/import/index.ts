// What the other areas and the app shell may use of the import area.
export { ImportButton } from "./ImportButton";
export { importCommands } from "./queries";
