// F8: the last bill's receipt again.
import { api } from "../../shared/api";
import { showToast } from "../../shared/store";
import { printFailure } from "../printing";

export async function reprintLastReceipt(): Promise<void> {
  try {
    const last = (await api.lastSale()) as { id: string; invoiceNo: string } | null;
    if (!last) {
      showToast("No bills yet on this computer.", "info");
      return;
    }
    await api.printReceipt(last.id, false);
    showToast(`Receipt ${last.invoiceNo} sent to the printer.`);
  } catch (e) {
    printFailure(e);
  }
}
