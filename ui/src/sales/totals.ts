// Line and bill totals in whole paisa, computed the way the sale service
// computes them, so the total the till shows is the one the service accepts.
import { findUnit } from "../products";
import type { BillDiscount, CartCustomer, CartLine } from "../shared/cart/types";

export interface LineTotals {
  price: number;
  gross: number;
  disc: number;
  net: number;
  factor: number;
}

export interface BillTotals {
  sub: number;
  ldisc: number;
  bd: number;
  disc: number;
  rounding: number;
  total: number;
  units: number;
}

/** Nearest whole number, halves up. */
export const roundPaisa = (v: number): number => Math.round(v);

export function lineTotals(
  line: Pick<CartLine, "product" | "unitName" | "qty" | "discountPct" | "unitPrice" | "weightG">,
  customer: Pick<CartCustomer, "priceTier"> | null | undefined,
): LineTotals {
  const unit = findUnit(line.product, line.unitName);
  const factor = unit?.factor ?? 1;
  const wholesale = customer?.priceTier === "wholesale" && (unit?.wholesalePrice ?? 0) > 0;
  const price = line.unitPrice ?? (wholesale ? unit!.wholesalePrice! : (unit?.price ?? 0));
  const gross = line.weightG != null ? roundPaisa((line.weightG * price) / factor) : price * line.qty;
  // The service takes line percents within 0 … 100.
  const pct = Math.min(Math.max(line.discountPct || 0, 0), 100);
  const disc = roundPaisa((gross * pct) / 100);
  return { price, gross, disc, net: gross - disc, factor };
}

export function billTotals(
  lines: CartLine[],
  customer: Pick<CartCustomer, "priceTier"> | null | undefined,
  billDiscount: BillDiscount | null | undefined,
  round: boolean,
): BillTotals {
  let sub = 0;
  let ldisc = 0;
  let units = 0;
  for (const line of lines) {
    const t = lineTotals(line, customer);
    sub += t.gross;
    ldisc += t.disc;
    units += line.weightG != null ? 1 : line.qty;
  }
  const s = sub - ldisc;
  let bd = 0;
  if (billDiscount && billDiscount.value > 0) {
    bd =
      billDiscount.kind === "pct"
        ? roundPaisa((s * Math.min(billDiscount.value, 100)) / 100)
        : Math.min(roundPaisa(billDiscount.value), s);
  }
  const l = s - bd;
  const total = round ? roundPaisa(l / 100) * 100 : l;
  return { sub, ldisc, bd, disc: ldisc + bd, rounding: total - l, total, units };
}
