// The arithmetic of the discount and weighing dialogs.
import { billTotals, lineTotals, roundPaisa } from "./totals";
import type { BillDiscount, Cart } from "../shared/cart/types";

export type DiscountScope = "bill" | "line";
export type DiscountKind = "pct" | "amt";

export const PCT_EPSILON = 0.000000001;

/** A typed number; empty or unreadable text counts as 0. */
export function typedNumber(text: string): number {
  const n = Number(text);
  return text.trim() === "" || !Number.isFinite(n) ? 0 : n;
}

/** What the discount is taken from: the selected line's gross, or the bill after line discounts. */
export function discountBase(cart: Cart & { sel: number }, scope: DiscountScope): number {
  const line = cart.lines[cart.sel];
  if (scope === "line" && line) return lineTotals(line, cart.customer).gross;
  const t = billTotals(cart.lines, cart.customer, null, false);
  return t.sub - t.ldisc;
}

export interface DiscountFigures {
  paisa: number;
  pct: number;
  overLimit: boolean;
}

export function discountFigures(value: number, kind: DiscountKind, base: number, limit: number): DiscountFigures {
  const paisa = kind === "pct" ? (base * value) / 100 : value * 100;
  const pct = base === 0 ? 0 : (paisa / base) * 100;
  return { paisa, pct, overLimit: pct > limit + PCT_EPSILON };
}

/** The field's text when the dialog opens on a stored bill discount. */
export function discountFieldText(d: BillDiscount | null): { kind: DiscountKind; text: string } {
  if (!d) return { kind: "pct", text: "" };
  return { kind: d.kind, text: String(d.kind === "pct" ? d.value : d.value / 100) };
}

/** The line percent a typed value gives: as typed for percent, else the rupees' share of the line rounded to two decimals. */
export function linePercent(value: number, kind: DiscountKind, base: number): number {
  if (kind === "pct") return value;
  return Math.round(discountFigures(value, "amt", base, 0).pct * 100) / 100;
}

export function billDiscountOf(value: number, kind: DiscountKind, reason: string): BillDiscount | null {
  if (value === 0) return null;
  return { kind, value: kind === "pct" ? value : roundPaisa(value * 100), reason };
}

/** Only digits and "." are kept in the dialogs' number fields. */
export const decimalChars = (text: string): string => text.replace(/[^0-9.]/g, "");

export const MIN_GRAMS = 1;
export const MAX_GRAMS = 1_000_000;

/** Grams of a weight typed in kilograms, or null when it is outside 1 g … 1,000 kg. */
export function gramsOf(kgText: string): number | null {
  const g = Math.round(typedNumber(kgText) * 1000);
  return g >= MIN_GRAMS && g <= MAX_GRAMS ? g : null;
}
