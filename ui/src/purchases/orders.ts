// The order editor's lines, totals, what it sends and the text copied for the supplier.
import { formatMoney, moneyInputText, parseMoney, plural, pluralWord } from "../shared/format";
import { productLabel } from "../products";
import type { Product } from "../products";
import type { OrderInput, PurchaseDetailLine } from "./types";

export interface UnitChoice {
  name: string;
  factor: number;
}

export interface OrderLine {
  key: string;
  productId: string;
  name: string;
  units: UnitChoice[];
  unitName: string;
  qty: string;
  cost: string;
  /** The product could not be read: the line is shown but the order can't be saved. */
  missing?: boolean;
}

let nextKey = 1;
export const lineKey = () => "o" + nextKey++;

/** The unit with the largest factor; the first of equals. */
export function largestUnit<T extends UnitChoice>(units: T[]): T | undefined {
  return [...units].sort((a, b) => b.factor - a.factor)[0];
}

export function unitOption(u: UnitChoice): string {
  return u.factor > 1 ? `${u.name} (${u.factor})` : u.name;
}

/** The cost per unit offered for a product: its average cost per base unit times the unit's factor. */
export function unitCostText(p: Pick<Product, "avgCost">, factor: number): string {
  return p.avgCost ? moneyInputText(Math.round(p.avgCost * factor)) : "";
}

export function newOrderLine(p: Product): OrderLine {
  const u = largestUnit(p.units);
  return {
    key: lineKey(),
    productId: p.id,
    name: productLabel(p),
    units: p.units.map((x) => ({ name: x.name, factor: x.factor })),
    unitName: u?.name ?? "",
    qty: "1",
    cost: u ? unitCostText(p, u.factor) : "",
  };
}

/** A saved line, with the product's units when it could be read. */
export function savedOrderLine(l: PurchaseDetailLine, p: Product | null): OrderLine {
  return {
    key: lineKey(),
    productId: l.productId,
    name: p ? productLabel(p) : l.productName,
    units: p ? p.units.map((x) => ({ name: x.name, factor: x.factor })) : [{ name: l.unitName, factor: l.unitFactor }],
    unitName: l.unitName,
    qty: String(l.qtyOrdered),
    cost: moneyInputText(l.unitCost),
    missing: !p,
  };
}

export const qtyChars = (t: string) => t.replace(/\D/g, "");
export const costChars = (t: string) => t.replace(/[^0-9.]/g, "");

export function wholeNumber(t: string): number {
  const n = parseInt(t, 10);
  return Number.isFinite(n) ? n : 0;
}

export function lineTotal(l: Pick<OrderLine, "qty" | "cost">): number {
  return wholeNumber(l.qty) * (parseMoney(l.cost) ?? 0);
}

export function orderTotal(lines: Pick<OrderLine, "qty" | "cost">[]): number {
  return lines.reduce((sum, l) => sum + lineTotal(l), 0);
}

export function orderFooter(lines: OrderLine[]): string {
  return `${plural(lines.length, "product")} · ${formatMoney(orderTotal(lines))}`;
}

/** Why the order can't be saved as it stands, or null. */
export function orderBlock(lines: OrderLine[]): string | null {
  const missing = lines.filter((l) => l.missing);
  if (missing.length === 0) return null;
  return `${missing.map((l) => l.name).join(", ")} can't be read right now. Remove ${missing.length === 1 ? "that line" : "those lines"} or open the order again.`;
}

export function orderInput(
  id: string | null,
  form: { supplierId: string; expectedDate: string; note: string },
  status: "draft" | "ordered",
  lines: OrderLine[],
): OrderInput {
  return {
    id,
    supplierId: form.supplierId,
    expectedDate: form.expectedDate === "" ? null : form.expectedDate,
    notes: form.note === "" ? null : form.note,
    status,
    lines: lines.map((l) => ({ productId: l.productId, unitName: l.unitName, qty: wholeNumber(l.qty), unitCost: parseMoney(l.cost) ?? 0 })),
  };
}

export function whatsappText(
  businessName: string | null | undefined,
  supplierName: string,
  lines: Pick<OrderLine, "name" | "qty" | "unitName">[],
  expectedDate: string,
): string {
  const out = ["Order from " + (businessName || "our shop") + " to " + supplierName];
  for (const l of lines) {
    const unit = l.unitName.toLowerCase();
    out.push(`- ${l.name}: ${l.qty} ${wholeNumber(l.qty) === 1 ? unit : pluralWord(unit)}`);
  }
  if (expectedDate) out.push("Needed by " + expectedDate);
  return out.filter((x) => x !== "").join("\n");
}
