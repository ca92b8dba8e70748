// Held bills at the till: park the current sale, resume a held one.
import { useQueryClient } from "@tanstack/react-query";
import { productApi } from "../../products";
import { cartCommands } from "../../shared/cart/held";
import { showError } from "../../shared/errors";
import { showToast } from "../../shared/store";
import { useCartStore } from "../../shared/cart/cartStore";
import { heldPayloadOf, holdLabel, resumeHeld } from "../heldBills";
import { salesCommands, sellKeys } from "../queries";
import { useHeldSales } from "../sellQueries";
import type { HeldSale } from "../sellTypes";
import type { Cart } from "../../shared/cart/types";

/** The cart as it stands in the store now. */
export const snapshot = (): Cart => {
  const s = useCartStore.getState();
  return { lines: s.lines, customer: s.customer, billDiscount: s.billDiscount, rx: s.rx, rxNote: s.rxNote };
};

export function useHeldBills(focusSearch: () => void) {
  const qc = useQueryClient();
  const held = useHeldSales();
  const heldList = held.data ?? [];

  const refreshHeld = () => qc.invalidateQueries({ queryKey: sellKeys.held });

  const hold = async (quiet = false): Promise<boolean> => {
    const c = snapshot();
    if (c.lines.length === 0) {
      if (!quiet) showToast("Nothing to hold yet.", "info");
      return false;
    }
    try {
      await cartCommands.holdSale(holdLabel(c), c.customer?.id ?? null, heldPayloadOf(c));
    } catch (e) {
      showError(e);
      return false;
    }
    useCartStore.getState().clear();
    void refreshHeld();
    if (!quiet) showToast("Sale held. Resume it from the tabs above the search.", "info");
    return true;
  };

  const resume = async (h: HeldSale) => {
    try {
      const { dropped } = await resumeHeld(h, snapshot(), {
        hold: (label, customerId, payload) => cartCommands.holdSale(label, customerId, payload),
        readProduct: async (id) => ((await productApi.product(id)).product),
        deleteHeld: (id) => salesCommands.deleteHeld(id),
        load: (fields) => useCartStore.getState().load(fields),
      });
      if (dropped.length > 0)
        showToast(`Resumed sale for ${h.label}. Left out, no longer readable: ${dropped.join(", ")}.`, "warn");
      else showToast(`Resumed sale for ${h.label}.`, "info");
    } catch (e) {
      showError(e);
    } finally {
      void refreshHeld();
      focusSearch();
    }
  };

  return { heldList, refreshHeld, hold, resume };
}
