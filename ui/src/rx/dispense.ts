// Loading a prescription into the till's cart. Everything is read first; only
// then is the current bill held and the cart replaced, so a failure on the way
// leaves the cart as it was.
import { showError } from "../shared/errors";
import { invalidateAll } from "../shared/queryClient";
import { go, showToast } from "../shared/store";
import { useCartStore } from "../shared/cart/cartStore";
import { customerApi, cartCustomer } from "../customers";
import type { Product } from "../products";
import { cartUnitFor } from "./dose";
import { rxApi } from "./queries";
import { cartCommands } from "../shared/cart/held";

export async function dispensePrescription(id: string): Promise<boolean> {
  try {
    const rx = await rxApi.one(id);
    const detail = await customerApi.customer(rx.customerId);
    const adds: { product: Product; unitName: string | undefined; qty: number }[] = [];
    const skipped: string[] = [];
    for (const line of rx.lines) {
      const { product } = await rxApi.product(line.productId);
      if (!(product.sellable > 0)) {
        skipped.push(line.name);
        continue;
      }
      const { unit, qty } = cartUnitFor(product.units, line.qtyBase);
      adds.push({ product, unitName: unit?.name, qty });
    }

    const cart = useCartStore.getState();
    if (cart.lines.length > 0) {
      const { lines, customer, billDiscount, rx: cartRx, rxNote } = cart;
      await cartCommands.holdSale(customer?.name ?? "Walk-in", customer?.id ?? null, { lines, customer, billDiscount, rx: cartRx, rxNote });
      void invalidateAll();
    }
    const store = useCartStore.getState();
    store.load({ customer: cartCustomer(detail.customer), rx: { id: rx.id, number: rx.number, doctorName: rx.doctorName } });
    for (const a of adds) store.add(a.product, a.unitName, a.qty);

    go("pos");
    const out = skipped.length ? ` Out of stock: ${skipped.join(", ")}.` : "";
    showToast(`${rx.number} loaded for ${detail.customer.name}. Check quantities, then press F5.${out}`, skipped.length ? "warn" : "ok");
    return true;
  } catch (err) {
    showError(err);
    return false;
  }
}
