// Loading a saved prescription into the till's cart. Everything is read
// before the cart changes, so a failure leaves the bill in progress as it was.
import { productLabel } from "../products/display";
import type { Product, ProductDetail } from "../products/types";
import { api } from "../shared/api";
import { go, showToast } from "../shared/store";
import { useCartStore } from "./cartStore";
import { heldPayloadOf, holdLabel } from "./heldBills";
import type { CartCustomer } from "./types";

interface RxRecord {
  id: string;
  number: string;
  customerId: string;
  doctorName: string | null;
  lines: { productId: string; name: string; qtyBase: number }[];
}

/** The unit a prescribed base quantity is sold in: the largest unit above 1 that divides it exactly, else the first. */
export function dispenseUnit(p: Pick<Product, "units">, qtyBase: number): { unitName: string; qty: number } {
  const fits = p.units.filter((u) => u.factor > 1 && qtyBase % u.factor === 0).sort((a, b) => b.factor - a.factor);
  const unit = fits[0] ?? p.units[0];
  const factor = unit?.factor ?? 1;
  return { unitName: unit?.name ?? "", qty: Math.max(1, Math.round(qtyBase / factor)) };
}

/** Loads prescription `id` into the cart (holding the bill in progress first) and opens the till. */
export async function dispensePrescription(id: string, afterHold?: () => void): Promise<void> {
  const rx = (await api.prescription(id)) as RxRecord;
  const page = (await api.customer(rx.customerId)) as { customer: CartCustomer };
  const products = await Promise.all(rx.lines.map(async (l) => ((await api.product(l.productId)) as ProductDetail).product));

  const cart = useCartStore.getState();
  if (cart.lines.length > 0) {
    await api.holdSale(holdLabel(cart), cart.customer?.id ?? null, heldPayloadOf(cart));
    afterHold?.();
  }
  cart.load({ customer: page.customer, rx: { id: rx.id, number: rx.number, doctorName: rx.doctorName } });
  const skipped: string[] = [];
  rx.lines.forEach((l, i) => {
    const p = products[i];
    if (!(p.sellable > 0)) {
      skipped.push(productLabel(p));
      return;
    }
    const { unitName, qty } = dispenseUnit(p, l.qtyBase);
    useCartStore.getState().add(p, unitName, qty);
  });
  go("pos");
  const text = `${rx.number} loaded for ${page.customer.name}. Check quantities, then press F5.`;
  if (skipped.length > 0) showToast(`${text} Out of stock: ${skipped.join(", ")}.`, "warn");
  else showToast(text);
}
