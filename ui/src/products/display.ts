// How a product is named and how its stock reads, the same on every screen.
import { plural } from "../shared/format";

export interface ProductUnit {
  id: string;
  name: string;
  factor: number;
  price: number;
}

export interface ProductLike {
  id: string;
  name: string;
  strength?: string | null;
  dosageForm?: string | null;
  generic?: string | null;
  manufacturer?: string | null;
  baseUnit: string;
  defaultUnit?: string | null;
  units: ProductUnit[];
  attributes?: Record<string, unknown> | null;
  sellable: number;
}

export function findUnit(p: ProductLike, name: string | null | undefined): ProductUnit | undefined {
  return p.units.find((u) => u.name === name) ?? p.units[0];
}

export function defaultUnitOf(p: ProductLike): ProductUnit | undefined {
  return findUnit(p, p.defaultUnit);
}

export function formatStock(p: ProductLike, qty: number): string {
  const u = defaultUnitOf(p);
  if (!u || u.factor === 1) return plural(qty, (u?.name ?? p.baseUnit).toLowerCase());
  const whole = Math.floor(qty / u.factor);
  const rest = qty - whole * u.factor;
  const head = plural(whole, u.name.toLowerCase());
  return rest !== 0 ? `${head} + ${rest}` : head;
}

export function productName(p: ProductLike): string {
  return p.strength ? `${p.name} ${p.strength}` : p.name;
}

export function productLabel(p: ProductLike): string {
  const values = Object.values(p.attributes ?? {})
    .map((v) => (typeof v === "string" ? v : v === null || v === undefined ? "" : String(v)))
    .filter((v) => v !== "");
  return [productName(p), ...values].join(" · ");
}
