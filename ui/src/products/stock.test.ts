import { describe, expect, it, vi } from "vitest";
import { adjustAdds, adjustQty, adjustToast } from "./adjust";
import { productForEnter } from "./picker";
import { rowMargin } from "./editor/form";
import { priceMargin } from "./page";
import { stockBarPct, stockStatus, stockedBatches, unitCost, unitMargin } from "./stock";
import { product } from "../shared/testSupport";

describe("inventory row figures", () => {
  it.each([
    ["out", { sellable: 0, minStock: 5 }, "out", 0],
    ["low against minimum", { sellable: 15, minStock: 20, reorderLevel: 0 }, "low", 50],
    ["reorder level sets the bar", { sellable: 15, minStock: 20, reorderLevel: 10 }, "low", 100],
    ["no levels", { sellable: 1, minStock: 0, reorderLevel: 0 }, "ok", 66.67],
    ["exactly at minimum is not low", { sellable: 20, minStock: 20, reorderLevel: 40 }, "ok", 33.33],
  ])("%s", (_, over, status, pct) => {
    const p = product(over);
    expect(stockStatus(p)).toBe(status);
    expect(stockBarPct(p)).toBeCloseTo(pct, 1);
  });

  it.each([
    ["strip of 10 at 150 a tablet", product(), 1500, 17],
    ["no price", product({ units: [{ id: "u", name: "Tablet", factor: 1, price: 0 }], defaultUnit: "Tablet" }), 150, null],
    ["no known cost", product({ avgCost: null }), 0, 100],
    ["cost above price", product({ avgCost: 200 }), 2000, -11],
  ])("cost and margin: %s", (_, p, cost, margin) => {
    expect(unitCost(p)).toBe(cost);
    expect(unitMargin(p)).toBe(margin);
  });

  it("the list's margin is the product page's, from the cost before rounding", () => {
    // Rs 240.50 a strip at 1,551.24 paisa a tablet: 35.4994 % unrounded, 35.5010 % from the rounded cost.
    const p = product({
      avgCost: 1551.24,
      units: [
        { id: "u1", name: "Tablet", factor: 1, price: 2405, wholesalePrice: 0, barcode: null },
        { id: "u2", name: "Strip", factor: 10, price: 24050, wholesalePrice: 0, barcode: null },
      ],
    });
    expect(unitCost(p)).toBe(15512);
    expect(unitMargin(p)).toBe(35);
    expect(unitMargin(p)).toBe(priceMargin(24050, 1551.24, 10));
    const editorRow = { key: 1, name: "Strip", factor: "10", price: "240.50", wholesale: "", barcode: "" };
    expect(rowMargin(editorRow, 1, 1551.24)).toBe(35);
  });

  it("the next batch is the first stocked one not yet expired", () => {
    const b = (id: string, qty: number, expDate: string | null) => ({ id, batchNo: id, mfgDate: null, expDate, qty, costPerBase: 0 });
    const { rows, next } = stockedBatches([b("A", 5, "2026-01-01"), b("B", 0, "2026-02-01"), b("C", 3, "2026-03-10"), b("D", 2, null)], "2026-03-10");
    expect(rows.map((r) => r.id)).toEqual(["A", "C", "D"]);
    expect(next?.id).toBe("C");
    expect(stockedBatches([b("A", 5, "2026-01-01")], "2026-03-10").next).toBeUndefined();
  });
});

describe("picker Enter", () => {
  const a = product({ id: "a" });
  const scanned = product({ id: "scan" });

  it.each([
    ["short digits use the highlight", "8964", 1, false, "b"],
    ["a scan picks the barcode's product", "8964000123456", 0, true, "scan"],
    ["six digits count as a scan", "123456", 0, true, "scan"],
    ["text is never a scan", "panadol", 0, false, "a"],
  ])("%s", async (_, text, highlight, looked, picked) => {
    const lookup = vi.fn(async () => ({ product: scanned, unitName: "Strip", weightG: null }));
    const got = await productForEnter(text, [a, product({ id: "b" })], highlight, lookup);
    expect(lookup).toHaveBeenCalledTimes(looked ? 1 : 0);
    expect(got?.id).toBe(picked);
  });

  it.each([
    ["no hit", async () => null],
    ["a failed call", async () => Promise.reject(new Error("gone"))],
  ])("falls back to the highlight on %s", async (_, lookup) => {
    expect((await productForEnter("1234567", [a], 0, lookup))?.id).toBe("a");
    expect(await productForEnter("1234567", [], 0, lookup)).toBeUndefined();
  });
});

describe("adjustment direction", () => {
  it.each([
    ["Damaged", "+4", -4],
    ["Damaged", "4", -4],
    ["Count correction", "+4", 4],
    ["Count correction", "4", -4],
    ["Found extra stock", "4", 4],
    ["Lost / theft", "", 0],
  ])("%s with %s sends %d", (reason, text, qty) => {
    expect(adjustQty(reason, text)).toBe(qty === 0 ? -0 : qty);
    expect(adjustAdds(reason, text)).toBe(qty > 0);
  });

  it.each([
    [false, 1, "Removed 1 tablet from batch B1. Recorded in the audit log."],
    [false, 3, "Removed 3 tablets from batch B1. Recorded in the audit log."],
    [true, 12, "Added 12 tablets to batch B1. Recorded in the audit log."],
  ])("toast %#", (adds, n, text) => {
    expect(adjustToast(adds, n, "Tablet", "B1")).toBe(text);
  });
});
