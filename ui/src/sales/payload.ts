// The sale request the checkout sends, without its payments and approvals.
import { billTotals } from "./totals";
import type { BillDiscount, Cart } from "../shared/cart/types";

export interface SaleLinePayload {
  productId: string;
  unitName: string;
  qty: number;
  batchId: string | null;
  discountPct: number;
  unitPrice: number | null;
  overrideNote: string | null;
  weightG: number | null;
  serials: string[];
}

export interface SalePayload {
  customerId: string | null;
  lines: SaleLinePayload[];
  billDiscount: BillDiscount | null;
  prescriptionId: string | null;
  rxNote: string | null;
  expectedTotal: number;
}

export function salePayload(cart: Cart, round: boolean): SalePayload {
  return {
    customerId: cart.customer?.id ?? null,
    lines: cart.lines.map((l) => ({
      productId: l.product.id,
      unitName: l.unitName,
      qty: l.qty,
      batchId: l.batchId,
      discountPct: l.discountPct,
      unitPrice: l.unitPrice,
      overrideNote: l.overrideNote,
      weightG: l.weightG ?? null,
      serials: (l.serials ?? []).filter((s) => s.trim() !== ""),
    })),
    billDiscount: cart.billDiscount,
    prescriptionId: cart.rx?.id ?? null,
    rxNote: cart.rxNote,
    expectedTotal: billTotals(cart.lines, cart.customer, cart.billDiscount, round).total,
  };
}
