/// <reference types="vite/client" />
// The shared table of bill totals: the back end's parity test reads the same
// file, so the total the till shows is the one the sale service accepts.
import { describe, expect, it } from "vitest";
import raw from "../../../tests/fixtures/bill_totals.json?raw";
import type { Product, ProductUnit } from "../products";
import { salePayload } from "./payload";
import { billTotals, lineTotals } from "./totals";
import type { BillDiscount, CartLine } from "../shared/cart/types";

interface FixtureProduct {
  soldByWeight?: boolean;
  units: Omit<ProductUnit, "id">[];
}
interface FixtureLine {
  product: string;
  unitName: string;
  qty: number;
  discountPct: number;
  unitPrice: number | null;
  weightG: number | null;
  expect: { price: number; gross: number; disc: number; net: number };
}
interface FixtureCase {
  name: string;
  round: boolean;
  priceTier: string | null;
  billDiscount: BillDiscount | null;
  lines: FixtureLine[];
  expect: { sub: number; ldisc: number; bd: number; disc: number; rounding: number; total: number; units: number };
}

const fixture = JSON.parse(raw) as { products: Record<string, FixtureProduct>; cases: FixtureCase[] };

function product(key: string): Product {
  const p = fixture.products[key];
  const base = p.units.find((u) => u.factor === 1) ?? p.units[0];
  return {
    id: key,
    name: key,
    baseUnit: base.name,
    soldByWeight: p.soldByWeight ?? false,
    sellable: 0,
    units: p.units.map((u, i) => ({ ...u, id: `${key}-${i}` })),
  };
}

function cartLine(l: FixtureLine, i: number): CartLine {
  const line: CartLine = {
    key: `t${i}`,
    product: product(l.product),
    unitName: l.unitName,
    qty: l.qty,
    batchId: null,
    discountPct: l.discountPct,
    unitPrice: l.unitPrice,
    overrideNote: null,
  };
  if (l.weightG != null) line.weightG = l.weightG;
  return line;
}

describe("bill totals shared with the sale service", () => {
  it("has cases", () => {
    expect(fixture.cases.length).toBeGreaterThan(0);
  });

  it.each(fixture.cases.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    expect(c.lines.length).toBeGreaterThan(0);
    const customer = c.priceTier ? { id: "c1", name: "Customer", priceTier: c.priceTier } : null;
    const lines = c.lines.map(cartLine);
    lines.forEach((line, i) => {
      const { price, gross, disc, net } = lineTotals(line, customer);
      expect({ price, gross, disc, net }, `line ${i + 1}`).toEqual(c.lines[i].expect);
    });
    expect(billTotals(lines, customer, c.billDiscount, c.round)).toEqual(c.expect);
    const payload = salePayload({ lines, customer, billDiscount: c.billDiscount, rx: null, rxNote: null }, c.round);
    expect(payload.expectedTotal).toBe(c.expect.total);
  });
});
