// What the other areas and the app shell may use of the rx area.
export { PrescriptionEditor } from "./PrescriptionEditor";
export { PrescriptionsScreen } from "./PrescriptionsScreen";
export { dispensePrescription } from "./dispense";
export { rxCommands } from "./queries";
