import { describe, expect, it } from "vitest";
import { product } from "../../shared/testSupport";
import {
  batchProblem, batchRow, buildInput, combinationHint, combinations, formFromProduct, maxDiscountValue, newForm, readyLine,
  rowMargin, stillNeeded, unitProblem, unitRow, unitsBadge, variantForm, weighedUnits, type EditorForm,
} from "./form";
import { saveForm } from "./save";
import type { ProductInput } from "../types";

const TODAY = "2026-03-10";
const shape = { id: null, attributes: {}, variantOf: null, firstSave: true, withCodes: true };

function priced(pharmacy = true): EditorForm {
  const f = newForm(pharmacy);
  return { ...f, name: " Panadol ", generic: "Paracetamol", units: f.units.map((u, i) => ({ ...u, price: i === 0 ? "2" : "18" })) };
}

describe("start states", () => {
  it("a pharmacy form starts with Tablet and Strip and one opening row; other shops with Piece", () => {
    const ph = newForm(true);
    expect(ph.units.map((u) => [u.name, u.factor])).toEqual([["Tablet", "1"], ["Strip", "10"]]);
    expect([ph.defaultUnit, ph.trackExpiry, ph.batches.length, ph.maxDiscount, ph.form]).toEqual(["Strip", true, 1, "100", "Tablet"]);
    const other = newForm(false);
    expect(other.units.map((u) => u.name)).toEqual(["Piece"]);
    expect([other.defaultUnit, other.trackExpiry, other.form, other.batches.length]).toEqual(["Piece", false, "", 0]);
  });

  it("loads a product, taking the base unit when it has no default unit", () => {
    const f = formFromProduct(product({ defaultUnit: null, minStock: 0, reorderLevel: 30, maxDiscountPct: 15, controlled: "Schedule II" }));
    expect([f.defaultUnit, f.minStock, f.reorderLevel, f.maxDiscount, f.controlled, f.schedule]).toEqual(["Tablet", "", "30", "15", true, "Schedule II"]);
    expect(f.units.map((u) => [u.factor, u.price, u.wholesale])).toEqual([["1", "2", ""], ["10", "18", ""]]);
  });

  it("a variant drops the codes and keeps the attribute keys", () => {
    const p = product({ id: "src", barcode: "111", sku: "S1", attributes: { Colour: "Black", Size: "M" }, units: [{ id: "u", name: "Piece", factor: 1, price: 500, barcode: "222" }] });
    const v = variantForm(p);
    expect([v.barcode, v.sku, v.units[0].barcode, v.variantOf]).toEqual(["", "", "", "src"]);
    expect(v.attrs.map((a) => [a.name, a.value])).toEqual([["Colour", ""], ["Size", ""]]);
    expect(variantForm({ ...p, variantOf: "root", attributes: null }).attrs.map((a) => a.name)).toEqual(["Size", "Colour"]);
    expect(variantForm({ ...p, variantOf: "root" }).variantOf).toBe("root");
  });
});

describe("checks", () => {
  it.each([
    ["fine", [["Tablet", "1"], ["Strip", "10"]], null],
    ["empty name", [["Tablet", "1"], [" ", "10"]], "Every unit needs a name."],
    ["same name", [["Tablet", "1"], ["tablet ", "10"]], "Two units have the same name."],
    ["pack of one", [["Tablet", "1"], ["Strip", "1"]], "Each pack must contain more than one tablet."],
    ["pack unreadable", [["Tablet", "1"], ["Strip", ""]], "Each pack must contain more than one tablet."],
    ["unnamed base", [["", "1"]], "Every unit needs a name."],
  ])("units: %s", (_, rows, msg) => {
    const f = { ...priced(), units: rows.map(([n, c]) => unitRow(n, c, "5")) };
    expect(unitProblem(f)).toBe(msg);
    expect(stillNeeded(f, true, TODAY).includes("units")).toBe(msg !== null);
  });

  it.each([
    ["empty row", {}, true, null],
    ["no batch number", { qty: "5" }, true, "Batch number needed"],
    ["no expiry", { batchNo: "B1", qty: "5" }, true, "Expiry needed"],
    ["no expiry, not tracked", { batchNo: "B1", qty: "5" }, false, null],
    ["expired", { batchNo: "B1", expDate: "2026-03-09", qty: "5" }, true, "Already expired"],
    ["expires today", { batchNo: "B1", expDate: TODAY, qty: "5" }, true, null],
    ["made after expiry", { batchNo: "B1", mfgDate: "2027-01-01", expDate: "2027-01-01", qty: "5" }, true, "Expiry must be after manufacture"],
    ["no quantity", { batchNo: "B1", expDate: "2027-01-01", qty: "0" }, true, "Quantity needed"],
  ])("opening row: %s", (_, over, track, msg) => {
    expect(batchProblem({ ...batchRow(), ...over }, track, TODAY)).toBe(msg);
  });

  it.each([
    ["all there", (f: EditorForm) => f, true, []],
    ["blank form", () => newForm(true), true, ["name", "generic", "a sale price"]],
    ["prices of 0", (f: EditorForm) => ({ ...f, units: f.units.map((u) => ({ ...u, price: "0" })) }), true, ["a sale price"]],
    ["no generic on other shops", (f: EditorForm) => ({ ...f, generic: "" }), false, []],
    ["bad batch", (f: EditorForm) => ({ ...f, batches: [{ ...batchRow(), qty: "3" }] }), true, ["opening batches"]],
  ])("still needed: %s", (_, change, pharmacy, needed) => {
    expect(stillNeeded(change(priced()), pharmacy, TODAY)).toEqual(needed);
  });

  it("the bar says what the default unit sells at", () => {
    expect(readyLine(priced(), [])).toBe("Ready to save · sells at Rs 18 per strip");
    expect(readyLine(newForm(true), ["name"])).toBe("Still needed: name");
  });
});

describe("what a save sends", () => {
  it("sends costs per base unit, trims texts and leaves cleared fields out", () => {
    const f: EditorForm = {
      ...priced(),
      maxDiscount: "",
      batches: [{ ...batchRow(), batchNo: "B1", expDate: "2027-01-01", qty: "200", cost: "120" }, batchRow()],
      units: [unitRow("Tablet", "1", "2", "", " "), unitRow("Strip", "10", "Rs 18", "16.50", "8964000")],
    };
    const input = buildInput(f, true, shape);
    expect(input).toMatchObject({ name: "Panadol", defaultUnit: "Strip", maxDiscountPct: null, manufacturer: null, attributes: null });
    expect(input.units).toEqual([
      { name: "Tablet", factor: 1, price: 200, wholesalePrice: 0, barcode: null },
      { name: "Strip", factor: 10, price: 1800, wholesalePrice: 1650, barcode: "8964000" },
    ]);
    expect(input.openingBatches).toEqual([{ batchNo: "B1", mfgDate: null, expDate: "2027-01-01", qty: 200, costPerBase: 1200 }]);
    expect(input.pharma).toMatchObject({ generic: "Paracetamol", dosageForm: "Tablet", rxRequired: false, controlledSchedule: null });
  });

  it.each([
    ["", null],
    ["abc.", null],
    ["1.2.3", null],
    ["0", 0],
    ["12.5", 12.5],
  ])("max discount %j sends %j", (text, sent) => {
    expect(maxDiscountValue(text)).toBe(sent);
  });

  it("controlled implies prescription and names a blank schedule", () => {
    const input = buildInput({ ...priced(), controlled: true, schedule: " " }, true, shape);
    expect(input.pharma).toMatchObject({ rxRequired: true, controlledSchedule: "Controlled" });
    expect(buildInput(priced(), false, shape).pharma).toBeNull();
  });

  it("an edit or a later variant sends no opening stock and no codes without with-codes", () => {
    const f = { ...priced(), barcode: "123", batches: [{ ...batchRow(), batchNo: "B", expDate: "2027-01-01", qty: "1" }] };
    expect(buildInput(f, true, { ...shape, id: "p1" }).openingBatches).toEqual([]);
    const later = buildInput(f, true, { ...shape, firstSave: false, withCodes: false });
    expect([later.openingBatches, later.barcode]).toEqual([[], null]);
  });
});

describe("sizes and colours", () => {
  it.each([
    ["S, M", "Black, Navy", [{ Size: "S", Colour: "Black" }, { Size: "S", Colour: "Navy" }, { Size: "M", Colour: "Black" }, { Size: "M", Colour: "Navy" }]],
    ["M", "", [{ Size: "M" }]],
    [" , ", "Red,,", [{ Colour: "Red" }]],
    ["", "", []],
  ])("%j × %j", (sizes, colours, sets) => {
    expect(combinations(sizes, colours)).toEqual(sets);
  });

  it("hints the first four products", () => {
    expect(combinationHint(combinations("S, M, L", "Black, Navy"))).toBe("6 products will be made: S Black, S Navy, M Black, M Navy…");
  });

  const clothing = (): EditorForm => ({ ...newForm(false), name: "Shirt", barcode: "999", sizes: "S, M", colours: "Black, Navy", units: [unitRow("Piece", "1", "1500", "", "777")] });

  it("saves the first with its codes and the rest as its variants", async () => {
    const sent: ProductInput[] = [];
    const out = await saveForm(clothing(), false, null, async (input) => {
      sent.push(input);
      return "id" + sent.length;
    });
    expect(out).toEqual({ ids: ["id1", "id2", "id3", "id4"] });
    expect(sent.map((s) => [s.attributes, s.variantOf, s.barcode])).toEqual([
      [{ Size: "S", Colour: "Black" }, null, "999"],
      [{ Size: "S", Colour: "Navy" }, "id1", null],
      [{ Size: "M", Colour: "Black" }, "id1", null],
      [{ Size: "M", Colour: "Navy" }, "id1", null],
    ]);
    expect((sent[1].units as { barcode: unknown }[])[0].barcode).toBeNull();
  });

  it("says which were saved when one fails part-way, and throws when the first fails", async () => {
    let n = 0;
    const out = await saveForm(clothing(), false, null, async () => {
      n++;
      if (n === 3) throw new Error("That barcode is taken");
      return "id" + n;
    });
    expect(out.ids).toEqual(["id1", "id2"]);
    expect(out.failure).toMatchObject({ saved: ["S Black", "S Navy"], unsaved: ["M Black", "M Navy"] });
    await expect(saveForm(clothing(), false, null, async () => Promise.reject(new Error("no")))).rejects.toThrow("no");
  });
});

describe("units panel", () => {
  it.each([
    [[["Tablet", "1"], ["Strip", "10"], ["Box", "100"]], "1 Strip = 10 Tablets · 1 Box = 100 Tablets"],
    [[["Piece", "1"]], "Sold by the piece"],
    [[["", "1"], ["Pack", ""]], "Sold by the unit"],
  ])("badge %#", (rows, text) => {
    expect(unitsBadge({ ...newForm(true), units: rows.map(([n, c]) => unitRow(n, c)) })).toBe(text);
  });

  it.each([
    [unitRow("Tablet", "1", "2"), 0, 150, 25],
    [unitRow("Strip", "10", "18"), 1, 150, 17],
    [unitRow("Strip", "10", ""), 1, 150, null],
    [unitRow("Strip", "10", "18"), 1, 0, null],
  ])("margin %#", (row, i, cost, margin) => {
    expect(rowMargin(row, i, cost)).toBe(margin);
  });

  it("selling by weight swaps in grams and kilograms, keeping a kilogram price", () => {
    expect(weighedUnits(newForm(true)).units.map((u) => [u.name, u.factor, u.price])).toEqual([["g", "1", ""], ["kg", "1000", ""]]);
    const w = weighedUnits({ ...newForm(true), units: [unitRow("Piece", "1", "5"), unitRow("Sack", "1000", "250")] });
    expect([w.defaultUnit, w.units[1].price]).toEqual(["kg", "250"]);
  });
});
