// How a product is named, how its stock reads and which badges it wears, the same on every screen.
import { ShieldExclamationPoint, Snowflake } from "lucide-react";
import { Badge } from "../shared/widgets";
import { daysFromToday, formatDayMonth, formatMonth, plural } from "../shared/format";
import type { Product, ProductUnit } from "./types";

/** The fields the display functions read; search hits and full records both have them. */
export type ProductLike = Pick<Product, "id" | "name" | "baseUnit" | "units" | "sellable"> &
  Partial<Pick<Product, "strength" | "dosageForm" | "generic" | "manufacturer" | "defaultUnit" | "attributes">>;

export function findUnit(p: Pick<Product, "units">, name: string | null | undefined): ProductUnit | undefined {
  return p.units.find((u) => u.name === name) ?? p.units[0];
}

export function defaultUnitOf(p: Pick<Product, "units" | "defaultUnit">): ProductUnit | undefined {
  return findUnit(p, p.defaultUnit);
}

export function formatStock(p: Pick<Product, "units" | "defaultUnit" | "baseUnit">, qty: number): string {
  const u = defaultUnitOf(p);
  if (!u || u.factor === 1) return plural(qty, (u?.name ?? p.baseUnit).toLowerCase());
  const whole = Math.floor(qty / u.factor);
  const rest = qty - whole * u.factor;
  const head = plural(whole, u.name.toLowerCase());
  return rest !== 0 ? `${head} + ${rest}` : head;
}

export function productName(p: Pick<Product, "name" | "strength">): string {
  return p.strength ? `${p.name} ${p.strength}` : p.name;
}

/** Attribute values that are not empty, in stored order. */
export function attributeValues(p: Pick<Product, "attributes">): string[] {
  return Object.values(p.attributes ?? {})
    .map((v) => (typeof v === "string" ? v.trim() : v === null || v === undefined ? "" : String(v)))
    .filter((v) => v !== "");
}

export function productLabel(p: Pick<Product, "name" | "strength" | "attributes">): string {
  return [productName(p), ...attributeValues(p)].join(" · ");
}

export type ExpiryBucket = "expired" | "d30" | "d90" | "ok";

export function expiryBucket(date: string | null | undefined): ExpiryBucket {
  if (!date) return "ok";
  const days = daysFromToday(date);
  if (days < 0) return "expired";
  if (days <= 30) return "d30";
  if (days <= 90) return "d90";
  return "ok";
}

export function ProductBadges({ product }: { product: Pick<Product, "rxRequired" | "controlled" | "coldChain"> }) {
  return (
    <>
      {product.rxRequired && (
        <Badge kind="rx" title="Prescription required">
          Rx
        </Badge>
      )}
      {product.controlled && (
        <Badge kind="ctrl" title={"Controlled medicine · " + product.controlled}>
          <ShieldExclamationPoint size={12} aria-hidden />
          Controlled
        </Badge>
      )}
      {product.coldChain && (
        <Badge kind="info" title="Store at 2–8°C">
          <Snowflake size={12} aria-hidden />
          2–8°C
        </Badge>
      )}
    </>
  );
}

/** The expiry badge's kind and text; null kind is a plain badge. */
export function expiryBadgeText(date: string | null | undefined): { kind: "danger" | "warn" | null; text: string } | null {
  if (!date) return null;
  switch (expiryBucket(date)) {
    case "expired":
      return { kind: "danger", text: "Expired " + formatDayMonth(date) };
    case "d30": {
      const n = daysFromToday(date);
      return { kind: "warn", text: `Exp in ${plural(n, "day")}` };
    }
    case "d90":
      return { kind: "warn", text: "Exp " + formatMonth(date) };
    default:
      return { kind: null, text: "Exp " + formatMonth(date) };
  }
}

export function ExpiryBadge({ date }: { date: string | null | undefined }) {
  const b = expiryBadgeText(date);
  if (!b) return <span className="muted">—</span>;
  return <Badge kind={b.kind ?? undefined}>{b.text}</Badge>;
}
