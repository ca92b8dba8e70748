// What the other areas and the app shell may use of the purchases area.
export { OrderEditor } from "./OrderEditor";
export { PurchaseList } from "./PurchaseList";
export { ReceiveScreen } from "./ReceiveScreen";
export { ReorderScreen } from "./ReorderScreen";
export { SuppliersScreen } from "./SuppliersScreen";
export { TransfersScreen } from "./TransfersScreen";
export { purchaseKeys } from "./queries";
export { purchaseCommands } from "./queries";
