// Rules of the history, return, expense and label pieces of the till.
import { describe, expect, it } from "vitest";
import { formatMoney } from "../shared/format";
import { billAgeDays, formatPaymentMethods, historySummary, periodRange, qtyChars, returnItemSub, returnRow, type SaleRow } from "./bill";
import { CODE128_PATTERNS, code128Bars, code128Symbols, code128Text, QUIET } from "./code128";
import { categorySplit, expenseInput, formStart, monthTitle, shiftMonth, type Expense } from "./expenses";
import { labelCode, labelCountText, labelItem, labelSheets, type LabelItem } from "./labels";
import { limitChars } from "./PrinterSettings";
import { invoiceBatches, invoiceContact } from "./InvoiceA4";
import { receiptItemName, receiptQtyLine } from "./ReceiptPreview";
import { saleLine } from "./testBills";

describe("payment method names", () => {
  it.each([
    ["cash, card", "Cash + Card"],
    ["account", "On account"],
    ["wallet,bank , cheque", "JazzCash / Easypaisa + Bank transfer + Cheque"],
    ["cash,,voucher", "Cash + voucher"],
    ["", ""],
    [null, ""],
  ])("%j reads %j", (codes, text) => {
    expect(formatPaymentMethods(codes)).toBe(text);
  });
});

describe("history periods", () => {
  it.each([
    ["today", "2025-03-10", "2025-03-10", "2025-03-10"],
    ["yesterday", "2025-03-10", "2025-03-09", "2025-03-09"],
    ["7", "2025-03-10", "2025-03-04", "2025-03-10"],
    ["30", "2025-03-10", "2025-02-09", "2025-03-10"],
    ["30", "2024-03-10", "2024-02-10", "2024-03-10"],
    ["7", "2025-01-03", "2024-12-28", "2025-01-03"],
    ["custom", "2025-03-10", "2025-03-12", "2025-03-01"],
  ] as const)("%s on %s covers %s to %s", (period, today, from, to) => {
    expect(periodRange(period, today, "2025-03-12", "2025-03-01")).toEqual({ from, to });
  });

  it("the summary says when only the latest bills are listed", () => {
    const rows = Array.from({ length: 300 }, (_, i) => ({ id: String(i) }) as SaleRow);
    expect(historySummary({ rows, count: 350, total: 1234500 }, formatMoney)).toBe("350 bills · Rs 12,345 · showing the latest 300");
    expect(historySummary({ rows: rows.slice(0, 1), count: 1, total: 5000 }, formatMoney)).toBe("1 bill · Rs 50");
    expect(historySummary({ rows: [], count: 0, total: 0 }, formatMoney)).toBe("0 bills · Rs 0");
  });
});

describe("return quantities and refunds", () => {
  // 2 strips of 10 tablets for Rs 45.50 in all; 5 tablets already back.
  const line = { qty: 2, unitFactor: 10, returnedBase: 5, total: 4550 };
  it.each([
    ["", 0, 0],
    ["1", 1, 228], // 4550 / 20 = 227.5, halves up
    ["3", 3, 683], // 682.5
    ["15", 15, 3413], // all that is left
    ["99", 15, 3413], // more than is left is what is left
  ])("typed %j returns %i for %i paisa", (typed, quantity, amount) => {
    const r = returnRow(line, typed);
    expect([r.sold, r.left, r.quantity, r.amount]).toEqual([20, 15, quantity, amount]);
  });

  it("a fully returned line has nothing left", () => {
    expect(returnRow({ ...line, returnedBase: 20 }, "4")).toEqual({ sold: 20, left: 0, quantity: 0, amount: 0 });
  });

  it("only digits are kept of what is typed", () => {
    expect(qtyChars("1a2.5-")).toBe("125");
  });

  it("the item line names the pack, the base units and what came back", () => {
    expect(returnItemSub({ qty: 2, unitName: "Strip", unitFactor: 10, baseUnit: "Tablet", returnedBase: 0 })).toBe("2 Strips (20 tablets)");
    expect(returnItemSub({ qty: 3, unitName: "Piece", unitFactor: 1, baseUnit: "Piece", returnedBase: 1 })).toBe("3 Pieces · 1 already returned");
  });

  it("a bill's age is counted in whole days, rounded down", () => {
    const now = new Date("2025-03-10T12:00:00.000Z");
    expect(billAgeDays("2025-03-03T12:00:01.000Z", now)).toBe(6);
    expect(billAgeDays("2025-03-03T12:00:00.000Z", now)).toBe(7);
    expect(billAgeDays("2025-03-02T11:00:00.000Z", now)).toBe(8);
  });
});

describe("expenses", () => {
  it.each([
    ["2025-01", -1, "2024-12"],
    ["2024-12", 1, "2025-01"],
    ["2025-03", 12, "2026-03"],
    ["2025-03", 0, "2025-03"],
  ])("%s moved by %i is %s", (from, delta, to) => {
    expect(shiftMonth(from, delta)).toBe(to);
  });

  it("months read as their short name and year", () => {
    expect([monthTitle("2025-03"), monthTitle("2024-12")]).toEqual(["Mar 2025", "Dec 2024"]);
  });

  it("categories are ranked by total, ties in order of first appearance", () => {
    const split = categorySplit([
      { category: "Rent", amount: 2_000_000 },
      { category: "Electricity", amount: 500_000 },
      { category: "Rent", amount: 1_000_000 },
    ]);
    expect(split).toEqual([
      { category: "Rent", total: 3_000_000, opacity: 1 },
      { category: "Electricity", total: 500_000, opacity: 0.75 },
    ]);
    const many = categorySplit(Array.from({ length: 12 }, (_, i) => ({ category: "c" + i, amount: 100 })));
    expect(many.map((c) => c.category)).toEqual(Array.from({ length: 12 }, (_, i) => "c" + i));
    expect(many.map((c) => c.opacity).slice(8)).toEqual([0.1, 0.08, 0.08, 0.08]);
  });

  it.each(["", "0", "abc", "Rs 0.00"])("the amount %j is refused", (amount) => {
    expect(expenseInput({ ...formStart(null, true, "2025-03-10"), amount }, null)).toBeNull();
  });

  it("a new expense sends no id, a missing description as null and the amount in paisa", () => {
    const f = { ...formStart(null, true, "2025-03-10"), amount: "Rs 1,250", description: "  " };
    expect(expenseInput(f, null)).toEqual({ id: null, date: "2025-03-10", category: "Electricity", description: null, amount: 125000, paidFrom: "bank" });
  });

  it("the form starts from the expense, or from the defaults of the role", () => {
    const e: Expense = { id: "e1", date: "2025-02-01", category: "Cleaning", description: null, amount: 12345, paidFrom: "owner", userName: "A" };
    expect(formStart(e, true)).toEqual({ amount: "123.45", category: "Cleaning", description: "", paidFrom: "owner", date: "2025-02-01" });
    expect(expenseInput(formStart(e, true), "e1")?.id).toBe("e1");
    expect(formStart(null, false, "2025-03-10").paidFrom).toBe("cash");
  });
});

describe("Code 128", () => {
  it("A1 is Start B, its two symbols, check value 68 and Stop", () => {
    expect(code128Symbols("A1")).toEqual([104, 33, 17, 68, 106]);
  });

  it("every pattern is unique and eleven units wide; Stop is thirteen", () => {
    expect(CODE128_PATTERNS.length).toBe(107);
    expect(new Set(CODE128_PATTERNS).size).toBe(107);
    const widths = CODE128_PATTERNS.map((p) => [...p].reduce((a, c) => a + Number(c), 0));
    expect(widths.slice(0, 106).every((w) => w === 11)).toBe(true);
    expect(widths[106]).toBe(13);
  });

  it("characters outside blank to tilde are left out of the symbols", () => {
    expect(code128Text("Ab\u00e9 ~\n7")).toBe("Ab ~7");
    expect(code128Symbols("A\u00e91")).toEqual(code128Symbols("A1"));
  });

  it("bars start after the quiet zone and the drawing ends one after the last", () => {
    const { bars, width } = code128Bars("A1");
    // Start B's pattern 211214: bars of 2, 1 and 1 units.
    expect(bars.slice(0, 3)).toEqual([
      { x: QUIET, w: 2 },
      { x: QUIET + 3, w: 1 },
      { x: QUIET + 6, w: 1 },
    ]);
    expect(width).toBe(QUIET + 4 * 11 + 13 + QUIET);
    const last = bars[bars.length - 1];
    expect(last.x + last.w).toBe(width - QUIET);
  });
});

describe("labels", () => {
  const base = { id: "0190aaaa-bbbb-7ccc-8ddd-eeeeff001122", barcode: null, sku: null };
  it.each([
    [{ barcode: "U1" }, { ...base, barcode: "P1", sku: "S1" }, "U1"],
    [{ barcode: null }, { ...base, barcode: "P1", sku: "S1" }, "P1"],
    [{ barcode: "" }, { ...base, barcode: "", sku: "S1" }, "S1"],
    [{ barcode: null }, base, "FF001122"],
    [undefined, base, "FF001122"],
  ])("unit %j of %j prints %s", (unit, p, code) => {
    expect(labelCode(p, unit)).toBe(code);
  });

  const item = (name: string, copies: number): LabelItem => ({ name, price: 100, unit: "Piece", code: "X", copies });
  it("items repeat by their copies and fill sheets of 24", () => {
    const sheets = labelSheets([item("a", 20), item("b", 0), item("c", 5)]);
    expect(sheets.map((s) => s.length)).toEqual([24, 1]);
    expect(sheets[0].slice(19, 21).map((i) => i.name)).toEqual(["a", "c"]);
    expect(labelSheets([item("a", 0)])).toEqual([]);
  });

  it.each([
    [25, "25 labels · 2 sheets"],
    [24, "24 labels · 1 sheet"],
    [1, "1 labels · 1 sheet"],
    [49, "49 labels · 3 sheets"],
  ])("%i labels read %j", (n, text) => {
    expect(labelCountText(n)).toBe(text);
  });

  it("a row's copies text counts 0 when empty and takes the chosen unit's price", () => {
    const p = { id: "p1", name: "Panadol", strength: "500mg", baseUnit: "Tablet", sellable: 0, units: [{ id: "u", name: "Strip", factor: 10, price: 1800, barcode: "89600" }] };
    expect(labelItem(p, p.units[0], "")).toEqual({ name: "Panadol 500mg", price: 1800, unit: "Strip", code: "89600", copies: 0 });
    expect(labelItem(p, p.units[0], "3").copies).toBe(3);
  });
});

describe("settings and printed bills", () => {
  it("the discount limit keeps digits and points", () => {
    expect([limitChars("7.5%"), limitChars("abc"), limitChars("1,0")]).toEqual(["7.5", "", "10"]);
  });

  it("the invoice lists batches with their expiry month and only the contact lines that are set", () => {
    const l = saleLine({ batches: [
      { batchId: "b1", batchNo: "AG24", expDate: "2026-07-31", qtyBase: 5, returnedBase: 0 },
      { batchId: "b2", batchNo: "N1", expDate: null, qtyBase: 5, returnedBase: 0 },
    ] });
    expect(invoiceBatches(l)).toBe("AG24 · Jul 2026, N1");
    expect(invoiceContact({ "business.phone": "042-1", "business.ntn": "77" })).toBe("Phone 042-1 · NTN 77");
    expect(invoiceContact({ "business.phone": "" })).toBe("");
  });

  it("the receipt preview writes weighed lines in kilograms and batches when asked", () => {
    const weighed = saleLine({ qty: 250, pricePer: 1000, unitPrice: 48000, unitName: "kg" });
    expect(receiptQtyLine(weighed, true)).toBe("0.250 kg × 480/kg");
    const plain = saleLine({ qty: 2, unitName: "Strip", unitPrice: 1850, batches: [{ batchId: "b", batchNo: "AG24", expDate: null, qtyBase: 20, returnedBase: 0 }] });
    expect(receiptQtyLine(plain, true)).toBe("2 Strip × 18.50 · B:AG24");
    expect(receiptQtyLine(plain, false)).toBe("2 Strip × 18.50");
    expect(receiptItemName(saleLine({ name: "Shirt", strength: null, attributes: { size: "M", colour: "Blue" } }))).toBe("Shirt M Blue");
  });
});
