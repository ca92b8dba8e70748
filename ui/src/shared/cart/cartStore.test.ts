// The cart store's line rules and the batch the till sells first.
import { describe, expect, it } from "vitest";
import { batch, cart, line, panadol, pinTheTill, rice, syrup } from "./testCart";
import { firstExpiryBatch } from "./batches";

pinTheTill();

describe("firstExpiryBatch", () => {
  const a = batch("A", "2025-03-20", 0); // in 10 days, none left
  const b = batch("B", "2025-05-09", 5); // in 60 days
  const c = batch("C", null, 9);
  const d = batch("D", "2025-03-09", 4); // expired yesterday
  it.each([
    ["the earliest unexpired batch in stock", [a, b, c, d], "B"],
    ["a batch without a date before an expired one", [c, d], "C"],
    ["a batch that expires today", [c, batch("T", "2025-03-10", 1)], "T"],
    ["the first of two with the same date", [batch("E", "2025-04-01", 1), batch("F", "2025-04-01", 1)], "E"],
  ])("picks %s", (_name, batches, id) => {
    expect(firstExpiryBatch({ batches })?.id).toBe(id);
  });
  it.each([
    ["no batches", undefined],
    ["only expired or empty batches", [a, d]],
  ])("gives null with %s", (_name, batches) => {
    expect(firstExpiryBatch({ batches })).toBeNull();
  });
});

describe("useCartStore", () => {
  it("merges the same product in the same unit and keeps the newer product record", () => {
    expect(cart().add(panadol)).toBe(0);
    const fresher = { ...panadol, sellable: 50 };
    expect(cart().add(fresher, "Strip", 2)).toBe(0);
    const [only] = cart().lines;
    expect(cart().lines).toHaveLength(1);
    expect(only).toMatchObject({ unitName: "Strip", qty: 3, batchId: "early", discountPct: 0, unitPrice: null });
    expect(only.product.sellable).toBe(50);
    expect(cart().flash).toBe(only.key);
  });

  it("starts a new line for another unit or after a price override", () => {
    cart().add(panadol);
    expect(cart().add(panadol, "Tablet")).toBe(1);
    cart().update(0, { unitPrice: 2000 });
    expect(cart().add(panadol)).toBe(2);
    expect(cart().lines.map((l) => [l.unitName, l.qty])).toEqual([
      ["Strip", 1],
      ["Tablet", 1],
      ["Strip", 1],
    ]);
    expect(cart().sel).toBe(2);
  });

  it("falls back to the base unit without a default unit", () => {
    cart().add(syrup);
    expect(cart().lines[0].unitName).toBe("Bottle");
  });

  it("adds every weighing as its own line in the kilogram unit", () => {
    cart().add(rice, null, 1, 250);
    cart().add(rice, null, 1, 400);
    cart().add(rice);
    expect(cart().lines.map((l) => [l.unitName, l.qty, l.weightG])).toEqual([
      ["kg", 1, 250],
      ["kg", 1, 400],
      ["g", 1, undefined],
    ]);
  });

  it("weighs in the last unit when none has a factor of 1000", () => {
    const loose = { ...rice, units: [rice.units[0], { id: "r3", name: "Pao", factor: 250, price: 12000 }] };
    cart().add(loose, null, 1, 300);
    expect(cart().lines[0].unitName).toBe("Pao");
  });

  it("never reuses a line key", () => {
    cart().add(panadol);
    const first = cart().lines[0].key;
    cart().clear();
    cart().add(panadol);
    expect(cart().lines[0].key).not.toBe(first);
    expect(cart().lines[0].key).toMatch(/^l\d+$/);
  });

  it.each([
    ["the selected middle line", 1, 1, 1, ["A", "C"]],
    ["the selected last line", 2, 2, 1, ["A", "B"]],
    ["a line before the selection", 2, 0, 1, ["B", "C"]],
  ])("removing %s", (_name, sel, index, after, names) => {
    for (const name of ["A", "B", "C"]) cart().add({ ...syrup, id: name, name });
    cart().setSel(sel);
    expect(cart().remove(index)?.product.name).toBe(["A", "B", "C"][index]);
    expect(cart().sel).toBe(after);
    expect(cart().lines.map((l) => l.product.name)).toEqual(names);
  });

  it("removing the only line leaves the selection at 0, and insert puts it back", () => {
    cart().add(syrup);
    const removed = cart().remove(0)!;
    expect(cart().sel).toBe(0);
    expect(cart().remove(0)).toBeUndefined();
    cart().insert(0, removed);
    expect(cart().lines).toEqual([removed]);
  });

  it("load replaces the whole cart; what is not given ends up empty", () => {
    cart().add(panadol);
    cart().setCustomer({ id: "c1", name: "Ayesha" });
    cart().setBillDiscount({ kind: "pct", value: 5 });
    cart().setRx({ id: "rx1", number: "RX-1" });
    cart().setRxNote("Seen");
    cart().setSel(0);
    const held = line(syrup, { key: "l900", qty: 2 });
    cart().load({ lines: [held], customer: undefined });
    expect(cart()).toMatchObject({ lines: [held], sel: 0, customer: null, billDiscount: null, rx: null, rxNote: null });
  });

  it("clear empties everything", () => {
    cart().add(panadol);
    cart().setCustomer({ id: "c1", name: "Ayesha" });
    cart().setRxNote("Seen");
    cart().clear();
    expect(cart()).toMatchObject({ lines: [], sel: 0, customer: null, billDiscount: null, rx: null, rxNote: null });
  });
});
