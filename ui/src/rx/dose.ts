// How dose, frequency and days turn into a quantity, and which selling unit a
// quantity reads best in.
import { plural, pluralWord } from "../shared/format";
import type { ProductUnit } from "../products";

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)$/;
const WHOLE = /^\d+$/;

/** A typed decimal number, or null when it does not read as one. */
export function readDecimal(text: string): number | null {
  const t = text.trim();
  return DECIMAL.test(t) ? Number(t) : null;
}

/** A typed whole number, or null. */
export function readWhole(text: string): number | null {
  const t = text.trim();
  return WHOLE.test(t) ? Number(t) : null;
}

/** Doses a day: the parts of "1+0+1" added up; "SOS" is 0. */
export function doseCount(frequency: string): number {
  if (frequency === "SOS") return 0;
  return frequency.split("+").reduce((sum, piece) => sum + (readDecimal(piece) ?? 0), 0);
}

/** The quantity a course needs, rounded up; 1 for a medicine taken when needed. */
export function suggestedQty(dose: string, frequency: string, days: string): number {
  const n = doseCount(frequency);
  if (n === 0) return 1;
  const exact = (readDecimal(dose) ?? 0) * n * (readWhole(days) ?? 0);
  // 0.1 × 3 × 10 is 3.0000000000000004 in floating point and must stay 3.
  return Math.ceil(Number(exact.toFixed(6)));
}

/** The largest unit above the base unit that divides the quantity exactly. */
export function packUnit(units: ProductUnit[], qty: number): ProductUnit | undefined {
  if (qty <= 0) return undefined;
  return [...units].sort((a, b) => b.factor - a.factor).find((u) => u.factor > 1 && qty % u.factor === 0);
}

/** "30 tablets = 3 strips" under a quantity. */
export function quantityHint(qty: number, baseUnit: string, units: ProductUnit[]): string {
  const head = plural(qty, baseUnit.toLowerCase());
  const u = packUnit(units, qty);
  if (!u) return head;
  const n = qty / u.factor;
  return `${head} = ${n} ${n > 1 ? pluralWord(u.name.toLowerCase()) : u.name.toLowerCase()}`;
}

/** The unit and quantity a prescribed base quantity goes into the cart as. */
export function cartUnitFor(units: ProductUnit[], qtyBase: number): { unit: ProductUnit | undefined; qty: number } {
  const unit = packUnit(units, qtyBase) ?? units[0];
  const factor = unit && unit.factor > 0 ? unit.factor : 1;
  return { unit, qty: Math.max(1, Math.round(qtyBase / factor)) };
}
