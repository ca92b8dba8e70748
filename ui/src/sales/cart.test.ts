// The pure functions of the bill and the sale request built from the cart.
import { describe, expect, it } from "vitest";
import { cart, line, panadol, pinTheTill, rice, syrup } from "../shared/cart/testCart";
import { salePayload } from "./payload";
import { billTotals, lineTotals } from "./totals";

pinTheTill();

describe("lineTotals and billTotals", () => {
  it("a line of 3 at 12,345 with 10% off rounds the discount half up", () => {
    expect(lineTotals(line(syrup, { qty: 3, discountPct: 10 }), null)).toEqual({
      price: 12345,
      gross: 37035,
      disc: 3704,
      net: 33331,
      factor: 1,
    });
  });

  it("a weighed line of 250 grams at 48,000 a kilogram", () => {
    expect(lineTotals(line(rice, { unitName: "kg", weightG: 250 }), null)).toMatchObject({ gross: 12000, factor: 1000 });
  });

  it.each([
    ["retail customer", { priceTier: "retail" }, "Strip", 2400],
    ["wholesale customer", { priceTier: "wholesale" }, "Strip", 2000],
    ["wholesale customer, no wholesale price", { priceTier: "wholesale" }, "Tablet", 250],
    ["no customer", null, "Strip", 2400],
    ["an unknown unit takes the first unit", null, "Box", 250],
  ])("price for %s", (_name, customer, unitName, price) => {
    expect(lineTotals(line(panadol, { unitName }), customer).price).toBe(price);
  });

  it("an override wins over the wholesale price, even at 0", () => {
    const wholesale = { priceTier: "wholesale" };
    expect(lineTotals(line(panadol, { unitName: "Strip", unitPrice: 2100, qty: 2 }), wholesale).gross).toBe(4200);
    expect(lineTotals(line(panadol, { unitName: "Strip", unitPrice: 0 }), wholesale).gross).toBe(0);
  });

  it.each([
    ["150% counts as 100%", { kind: "pct", value: 150 } as const, 12345, 0],
    ["an amount above the bill is cut to it", { kind: "amt", value: 999999 } as const, 12345, 0],
    ["an amount of 0 is none", { kind: "amt", value: 0 } as const, 0, 12345],
  ])("bill discount: %s", (_name, discount, bd, total) => {
    const t = billTotals([line(syrup)], null, discount, false);
    expect(t.bd).toBe(bd);
    expect(t.total).toBe(total);
    expect(t.disc).toBe(bd);
  });

  it.each([
    [12345, 12300, -45],
    [12350, 12400, 50],
  ])("rounding on: %i totals %i (rounding %i)", (price, total, rounding) => {
    const p = { ...syrup, units: [{ ...syrup.units[0], price }] };
    expect(billTotals([line(p)], null, null, true)).toMatchObject({ total, rounding });
    expect(billTotals([line(p)], null, null, false)).toMatchObject({ total: price, rounding: 0 });
  });

  it("counts a weighed line as one unit and other lines by quantity", () => {
    const lines = [line(panadol, { qty: 4 }), line(rice, { unitName: "kg", weightG: 750 })];
    expect(billTotals(lines, null, null, false).units).toBe(5);
  });
});

describe("salePayload", () => {
  it("sends weights and serials only where they were entered, and the total the screen shows", () => {
    cart().add(panadol, "Strip", 2);
    cart().add(rice, null, 1, 250);
    cart().update(0, { discountPct: 5, serials: ["S1"] });
    cart().setCustomer({ id: "c1", name: "Karim", priceTier: "wholesale" });
    cart().setBillDiscount({ kind: "amt", value: 150, reason: "Bulk" });
    cart().setRxNote("Paper prescription seen");
    const c = cart();
    const payload = salePayload(c, true);
    expect(payload).toEqual({
      customerId: "c1",
      lines: [
        {
          productId: "p-panadol",
          unitName: "Strip",
          qty: 2,
          batchId: "early",
          discountPct: 5,
          unitPrice: null,
          overrideNote: null,
          weightG: null,
          serials: ["S1"],
        },
        {
          productId: "p-rice",
          unitName: "kg",
          qty: 1,
          batchId: null,
          discountPct: 0,
          unitPrice: null,
          overrideNote: null,
          weightG: 250,
          serials: [],
        },
      ],
      billDiscount: { kind: "amt", value: 150, reason: "Bulk" },
      prescriptionId: null,
      rxNote: "Paper prescription seen",
      expectedTotal: 15700,
    });
    expect(payload.expectedTotal).toBe(billTotals(c.lines, c.customer, c.billDiscount, true).total);
  });

  it("names the attached prescription and a walk-in sale", () => {
    cart().add(syrup);
    cart().setRx({ id: "rx1", number: "RX-C1-0001", doctorName: "Dr. Amin" });
    expect(salePayload(cart(), false)).toMatchObject({ customerId: null, prescriptionId: "rx1", expectedTotal: 12345 });
  });
});
