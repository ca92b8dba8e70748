// What the other areas and the app shell may use of the sales area.
export { DrawerExpenseForm, ExpensesScreen } from "./ExpensesScreen";
export { SalesHistoryScreen } from "./SalesHistoryScreen";
export { SellScreen } from "./SellScreen";
export { EndShiftDialog, StartShiftDialog } from "./ShiftDialogs";
export { formatPaymentMethods, methodName } from "./bill";
export { LabelsDialog } from "./LabelsDialog";
export { receiptSettings, sellingSettings } from "./PrinterSettings";
export { salesCommands } from "./queries";
