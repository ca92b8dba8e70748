// F8: the last bill's receipt again.
import { showToast } from "../../shared/store";
import { printFailure } from "../printing";
import { salesCommands } from "../queries";

export async function reprintLastReceipt(): Promise<void> {
  try {
    const last = await salesCommands.lastSale();
    if (!last) {
      showToast("No bills yet on this computer.", "info");
      return;
    }
    await salesCommands.printReceipt(last.id, false);
    showToast(`Receipt ${last.invoiceNo} sent to the printer.`);
  } catch (e) {
    printFailure(e);
  }
}
