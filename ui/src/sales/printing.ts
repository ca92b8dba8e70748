// Receipts through the back end, and what a print failure tells the cashier.
import { errorText } from "../shared/errors";
import { hasTag, MessageTag } from "../shared/messageTags";
import { go, showToast } from "../shared/store";
import { salesCommands } from "./queries";

/** NO_PRINTER offers the receipt settings; any other failure is an error toast. */
export function printFailure(e: unknown) {
  if (hasTag(e, MessageTag.NoPrinter))
    showToast(e.text, "warn", { label: "Set up", run: () => go("settings", { section: "receipt" }) });
  else showToast(errorText(e), "err");
}

/** Prints a stored bill's receipt; the drawer opens only for the print right after the sale. */
export async function printSaleReceipt(saleId: string, openDrawer: boolean) {
  try {
    await salesCommands.printReceipt(saleId, openDrawer);
    showToast("Receipt sent to the printer.");
  } catch (e) {
    printFailure(e);
  }
}
