// The till's rules that carry no screen: the keyboard map, payments, the
// checkout's retry loop with approvals, resuming held bills and the dialogs' arithmetic.
import { describe, expect, it, vi } from "vitest";
import type { Product } from "../products";
import { CommandError } from "../shared/api";
import {
  approvalPermission,
  canContinue,
  checkNeeds,
  completeWithApprovals,
  paymentsFor,
  paymentValid,
  quickCash,
  serialsFromText,
  startsInCheck,
} from "./checkout";
import { discountBase, discountFieldText, discountFigures, gramsOf, linePercent, billDiscountOf } from "./dialogMath";
import { resumeHeld, type HeldBillDeps } from "./heldBills";
import { fkeyAction, sellKeyAction, type KeyContext } from "./keymap";
import { sellSettingsOf } from "./sellQueries";
import type { HeldSale, SaleDetail } from "./sellTypes";
import type { Cart, CartLine } from "../shared/cart/types";

const product = (over: Partial<Product> = {}): Product => ({
  id: "p1",
  name: "Panadol",
  strength: "500mg",
  baseUnit: "Tablet",
  defaultUnit: "Strip",
  sellable: 100,
  units: [
    { id: "u1", name: "Tablet", factor: 1, price: 250 },
    { id: "u2", name: "Strip", factor: 10, price: 3000 },
  ],
  batches: [],
  ...over,
});

const line = (over: Partial<CartLine> = {}): CartLine => ({
  key: "l1",
  product: product(),
  unitName: "Strip",
  qty: 1,
  batchId: null,
  discountPct: 0,
  unitPrice: null,
  overrideNote: null,
  ...over,
});

const cartOf = (lines: CartLine[], over: Partial<Cart> = {}): Cart => ({ lines, customer: null, billDiscount: null, rx: null, rxNote: null, ...over });

describe("sell screen keys", () => {
  const base: KeyContext = { blocked: false, focus: "search", searchText: "", lines: 2 };
  it.each([
    ["Escape with text clears the search", { key: "Escape" }, { searchText: "pan" }, { kind: "clearSearch" }],
    ["Escape on an empty box asks to clear the bill", { key: "Escape" }, {}, { kind: "askClear" }],
    ["Escape with an empty cart does nothing", { key: "Escape" }, { lines: 0 }, null],
    ["Down in the box with text moves the result cursor", { key: "ArrowDown" }, { searchText: "pan" }, { kind: "cursor", delta: 1 }],
    ["Up with an empty box moves the selected line", { key: "ArrowUp" }, {}, { kind: "select", delta: -1 }],
    ["arrows with text but the focus elsewhere do nothing", { key: "ArrowDown" }, { focus: "other", searchText: "pan" }, null],
    ["+ raises the selected line", { key: "+" }, {}, { kind: "qty", delta: 1 }],
    ["= raises the selected line", { key: "=" }, { focus: "other" }, { kind: "qty", delta: 1 }],
    ["- lowers it", { key: "-" }, {}, { kind: "qty", delta: -1 }],
    ["- while typing in the box is a character", { key: "-" }, { searchText: "co" }, null],
    ["Delete removes the selected line", { key: "Delete" }, { focus: "other" }, { kind: "remove" }],
    ["Delete while typing edits the text", { key: "Delete" }, { searchText: "co" }, null],
    ["a letter elsewhere moves the focus to the box", { key: "a" }, { focus: "other" }, { kind: "focusSearch" }],
    ["a letter with Ctrl is left alone", { key: "a", ctrlKey: true }, { focus: "other" }, null],
    ["a letter in the box is typed", { key: "a" }, {}, null],
    ["keys in another field are that field's", { key: "Escape" }, { focus: "field", searchText: "x" }, null],
    ["keys under an open dialog are the dialog's", { key: "Delete" }, { blocked: true, focus: "other" }, null],
  ] as const)("%s", (_name, press, ctx, want) => {
    expect(sellKeyAction(press, { ...base, ...ctx })).toEqual(want);
  });

  it("gives F1 to F8 their meanings only while no dialog is open", () => {
    expect(["F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"].map((k) => fkeyAction(k, false))).toEqual([
      "newSale",
      "search",
      "customer",
      "hold",
      "pay",
      "discount",
      "return",
      "reprint",
    ]);
    expect(fkeyAction("F5", true)).toBeNull();
    expect(fkeyAction("F9", false)).toBeNull();
  });
});

describe("sell settings", () => {
  it.each([
    [{}, { roundTotal: true, autoPrint: false, discountLimit: 5 }],
    [{ "pos.round_total": "0", "pos.auto_print": "1", "pos.cashier_discount_limit": "7.5" }, { roundTotal: false, autoPrint: true, discountLimit: 7.5 }],
    [{ "pos.round_total": "yes", "pos.cashier_discount_limit": "lots" }, { roundTotal: false, autoPrint: false, discountLimit: 5 }],
  ])("reads %j", (map, want) => {
    expect(sellSettingsOf(map)).toMatchObject(want);
  });
});

describe("payments", () => {
  const t = { cash: "", splitCash: "", reference: "" };
  it.each([
    ["cash left empty pays the exact total", "cash", 123_400, t, [{ method: "cash", amount: 123_400, tendered: 123_400, reference: null }]],
    ["cash received is the tendered amount", "cash", 123_400, { ...t, cash: "2,000" }, [{ method: "cash", amount: 123_400, tendered: 200_000, reference: null }]],
    ["card carries its approval code", "card", 5_000, { ...t, reference: " A77 " }, [{ method: "card", amount: 5_000, tendered: null, reference: "A77" }]],
    ["wallet without an id sends null", "wallet", 5_000, t, [{ method: "wallet", amount: 5_000, tendered: null, reference: null }]],
    ["account is one payment of the total", "account", 5_000, t, [{ method: "account", amount: 5_000, tendered: null, reference: null }]],
    [
      "split sends cash and card parts",
      "split",
      100_000,
      { ...t, splitCash: "400", reference: "C1" },
      [
        { method: "cash", amount: 40_000, tendered: 40_000, reference: null },
        { method: "card", amount: 60_000, tendered: null, reference: "C1" },
      ],
    ],
    ["split with all cash leaves the card out", "split", 100_000, { ...t, splitCash: "1000" }, [{ method: "cash", amount: 100_000, tendered: 100_000, reference: null }]],
    ["split with more cash than the bill is cut to the bill", "split", 100_000, { ...t, splitCash: "1500" }, [{ method: "cash", amount: 100_000, tendered: 100_000, reference: null }]],
    ["split with no cash is all card", "split", 100_000, { ...t, splitCash: "0" }, [{ method: "card", amount: 100_000, tendered: null, reference: null }]],
  ] as const)("%s", (_n, method, total, texts, want) => {
    expect(paymentsFor(method, total, texts)).toEqual(want);
  });

  it("refuses short cash and account sales without a credit customer", () => {
    expect(paymentValid("cash", 123_400, { ...t, cash: "1000" }, null)).toBe(false);
    expect(paymentValid("cash", 123_400, { ...t, cash: "1234" }, null)).toBe(true);
    expect(paymentValid("account", 100, t, null)).toBe(false);
    expect(paymentValid("account", 100, t, { id: "c", name: "A", creditAllowed: false })).toBe(false);
    expect(paymentValid("account", 100, t, { id: "c", name: "A", creditAllowed: true })).toBe(true);
  });

  it.each([
    [123_400, [123_400, 130_000, 150_000, 200_000]],
    [480_000, [480_000, 500_000]],
    [500_000, [500_000]],
    [612_300, [612_300, 620_000, 650_000, 700_000]],
    [12_350, [12_350, 20_000, 50_000, 100_000]],
  ])("quick cash for %i", (total, want) => {
    expect(quickCash(total)).toEqual(want);
  });
});

describe("what the check step asks for", () => {
  const phone = product({ id: "ph", name: "Phone", trackSerial: true, units: [{ id: "x", name: "Piece", factor: 1, price: 100 }] });
  const controlled = product({ id: "ct", name: "Tramal", controlled: "Schedule H", rxRequired: true });

  it("needs exactly one serial per piece; a trailing blank line is allowed", () => {
    const three = (serials: string[]) => checkNeeds(cartOf([line({ product: phone, unitName: "Piece", qty: 3, serials })]), true);
    expect(three(["a", "b"]).serialsComplete).toBe(false);
    expect(three(["a", "b", "c"]).serialsComplete).toBe(true);
    expect(three(serialsFromText("a\nb\nc\n", 3)).serialsComplete).toBe(true);
    expect(three(serialsFromText("a\n\nb", 3)).serialsComplete).toBe(false);
    expect(serialsFromText(" a \nb\nc\nd\ne", 3)).toEqual(["a", "b", "c", "d"]);
  });

  it("holds a controlled medicine without a patient in the check step", () => {
    const cart = cartOf([line({ product: controlled })], { rxNote: "Paper prescription seen" });
    const needs = checkNeeds(cart, true);
    expect(startsInCheck(cart, needs)).toBe(true);
    expect(canContinue(cart, needs, { paperTick: false, pharmacist: "", pin: "" })).toBe(false);
    const withPatient = { ...cart, customer: { id: "c1", name: "Bilal" } };
    const after = checkNeeds(withPatient, true);
    expect(after.pharmacistNeeded).toBe(false);
    expect(startsInCheck(withPatient, after)).toBe(false);
    expect(canContinue(withPatient, after, { paperTick: false, pharmacist: "", pin: "" })).toBe(true);
  });

  it("asks for a pharmacist's PIN of four digits or more from those who can't approve", () => {
    const cart = cartOf([line({ product: controlled })], { customer: { id: "c1", name: "Bilal" }, rxNote: "seen" });
    const needs = checkNeeds(cart, false);
    expect(needs.pharmacistNeeded).toBe(true);
    expect(canContinue(cart, needs, { paperTick: false, pharmacist: "u9", pin: "123" })).toBe(false);
    expect(canContinue(cart, needs, { paperTick: false, pharmacist: "u9", pin: "1234" })).toBe(true);
    expect(canContinue(cart, needs, { paperTick: false, pharmacist: "", pin: "1234" })).toBe(false);
  });

  it("lets the paper tick stand in for a prescription and stops on an allergy until overridden", () => {
    const amox = product({ id: "am", name: "Amoxil", rxRequired: true, allergyClass: "Penicillins" });
    const customer = { id: "c1", name: "Bilal", allergies: "Penicillin; sulfa" };
    const cart = cartOf([line({ product: amox })], { customer });
    const needs = checkNeeds(cart, true);
    expect(needs.allergyOpen).toHaveLength(1);
    expect(canContinue(cart, needs, { paperTick: true, pharmacist: "", pin: "" })).toBe(false);
    const overridden = cartOf([line({ product: amox, overrideNote: "Pharmacist override" })], { customer });
    const n2 = checkNeeds(overridden, true);
    expect(n2.allergyOpen).toHaveLength(0);
    expect(canContinue(overridden, n2, { paperTick: false, pharmacist: "", pin: "" })).toBe(false);
    expect(canContinue(overridden, n2, { paperTick: true, pharmacist: "", pin: "" })).toBe(true);
  });
});

describe("sending the sale with approvals", () => {
  const sale = { id: "s1", invoiceNo: "C1-00001" } as SaleDetail;
  const refusal = (text: string, code = "approval_required") => new CommandError(code, text);

  it.each([
    ["A manager's PIN is needed to change prices at the counter.", "change_price"],
    ["A manager's PIN is needed to give more than 5% discount.", "discount_over_limit"],
    ["A manager's PIN is needed to sell.", null],
    ["A pharmacist must approve controlled medicines.", null],
    ["A pharmacist must approve the allergy override.", null],
  ])("%s asks for %s", (text, want) => {
    expect(approvalPermission(text)).toBe(want);
  });

  it("asks for the price permission and sends the same body again with the approval", async () => {
    const sent: unknown[] = [];
    const send = vi.fn(async (a) => {
      sent.push(a);
      if (!a) throw refusal("A manager's PIN is needed to change prices at the counter.");
      return sale;
    });
    const ask = vi.fn(async () => ({ userId: "m1", pin: "9999" }));
    const out = await completeWithApprovals(send, ask, null);
    expect(ask).toHaveBeenCalledWith("A manager's PIN is needed to change prices at the counter.", "change_price");
    expect(sent).toEqual([null, { userId: "m1", pin: "9999" }]);
    expect(out).toEqual({ kind: "done", sale, approval: { userId: "m1", pin: "9999" } });
  });

  it("asks again for the price change after the discount, reusing nothing it was not given", async () => {
    const send = vi.fn(async (a: { userId: string } | null) => {
      if (!a) throw refusal("A manager's PIN is needed to give more than 5% discount.");
      if (a.userId === "m1") throw refusal("A manager's PIN is needed to change prices at the counter.");
      return sale;
    });
    const ask = vi.fn().mockResolvedValueOnce({ userId: "m1", pin: "1111" }).mockResolvedValueOnce({ userId: "m2", pin: "2222" });
    const out = await completeWithApprovals(send, ask, null);
    expect(ask.mock.calls.map((c) => c[1])).toEqual(["discount_over_limit", "change_price"]);
    expect(out.kind).toBe("done");
    expect(send).toHaveBeenCalledTimes(3);
  });

  it("sends at most three times however often it is refused", async () => {
    const send = vi.fn(async () => {
      throw refusal("A manager's PIN is needed to change prices at the counter.");
    });
    const ask = vi.fn(async () => ({ userId: "m1", pin: "1" }));
    const out = await completeWithApprovals(send, ask, null);
    expect(send).toHaveBeenCalledTimes(3);
    expect(ask).toHaveBeenCalledTimes(2);
    expect(out.kind).toBe("failed");
  });

  it("starts from the approval obtained earlier in the same checkout", async () => {
    const send = vi.fn(async () => sale);
    await completeWithApprovals(send, vi.fn(), { userId: "m1", pin: "1" });
    expect(send).toHaveBeenCalledWith({ userId: "m1", pin: "1" });
  });

  it.each([
    ["a refusal no manager can lift", refusal("A manager's PIN is needed to sell.")],
    ["a pharmacist refusal", refusal("A pharmacist must approve controlled medicines.")],
    ["a stock refusal", refusal("STOCK:Only 2 left.", "invalid")],
  ])("shows %s as it is, without asking", async (_n, error) => {
    const ask = vi.fn();
    const out = await completeWithApprovals(vi.fn().mockRejectedValue(error), ask, null);
    expect(ask).not.toHaveBeenCalled();
    expect(out).toEqual({ kind: "failed", error, approval: null });
  });

  it("ends without sending again when the approval is cancelled", async () => {
    const send = vi.fn().mockRejectedValue(refusal("A manager's PIN is needed to give more than 5% discount."));
    const out = await completeWithApprovals(send, vi.fn(async () => null), null);
    expect(send).toHaveBeenCalledTimes(1);
    expect(out.kind).toBe("cancelled");
  });
});

describe("resuming a held bill", () => {
  const fresh = (id: string, name: string) => product({ id, name, sellable: 7 });
  const heldBill = (lines: CartLine[]): HeldSale => ({
    id: "h1",
    label: "Bilal",
    customerId: "c1",
    createdAt: "2026-01-01T10:00:00.000Z",
    payload: { lines, customer: { id: "c1", name: "Bilal" }, billDiscount: { kind: "pct", value: 5 }, rx: null, rxNote: null },
  });
  const a = line({ key: "l1", product: product({ id: "a", name: "Augmentin" }) });
  const b = line({ key: "l2", product: product({ id: "b", name: "Brufen", strength: "400mg" }) });
  const current = line({ key: "l9", product: product({ id: "c", name: "Calpol" }) });

  function deps(over: Partial<HeldBillDeps> = {}) {
    const calls: string[] = [];
    const loaded: Partial<Cart>[] = [];
    const d: HeldBillDeps = {
      hold: vi.fn(async (label: string) => {
        calls.push("hold " + label);
        return "h-parked";
      }),
      readProduct: vi.fn(async (id: string) => {
        if (id === "b") throw new CommandError("invalid", "Product not found.");
        return fresh(id, id.toUpperCase());
      }),
      deleteHeld: vi.fn(async (id: string) => {
        calls.push("delete " + id);
      }),
      load: (f) => loaded.push(f),
      ...over,
    };
    return { d, calls, loaded };
  }

  it("drops the lines whose products can't be read, names them, and loads the rest with fresh records", async () => {
    const { d, loaded, calls } = deps();
    const out = await resumeHeld(heldBill([a, b]), cartOf([]), d);
    expect(out.dropped).toEqual(["Brufen 400mg"]);
    expect(loaded).toHaveLength(1);
    expect(loaded[0].lines!.map((l) => [l.key, l.product.name])).toEqual([["l1", "A"]]);
    expect(loaded[0].billDiscount).toEqual({ kind: "pct", value: 5 });
    expect(calls).toEqual(["delete h1"]);
  });

  it("holds the bill in the cart first so no bill is lost", async () => {
    const { d, calls } = deps();
    await resumeHeld(heldBill([a]), cartOf([current], { customer: { id: "c2", name: "Sana" } }), d);
    expect(calls).toEqual(["hold Sana", "delete h1"]);
  });

  it("leaves the cart as it was when the held bill can't be taken out of the list", async () => {
    const { d, calls, loaded } = deps({
      deleteHeld: vi.fn(async (id: string) => {
        calls.push("delete " + id);
        if (id === "h1") throw new CommandError("db", "Database error: locked");
      }),
    });
    await expect(resumeHeld(heldBill([a]), cartOf([current]), d)).rejects.toThrow("locked");
    expect(loaded).toEqual([]);
    expect(calls).toEqual(["hold Walk-in", "delete h1", "delete h-parked"]);
  });

  it("changes nothing when holding the current bill fails", async () => {
    const { d, calls, loaded } = deps({ hold: vi.fn().mockRejectedValue(new CommandError("db", "Database error: full")) });
    await expect(resumeHeld(heldBill([a]), cartOf([current]), d)).rejects.toThrow("full");
    expect(loaded).toEqual([]);
    expect(calls).toEqual([]);
  });

  it("keeps a held bill none of whose products can be read", async () => {
    const { d, calls, loaded } = deps();
    await expect(resumeHeld(heldBill([b]), cartOf([current]), d)).rejects.toThrow("stays in the held list");
    expect(loaded).toEqual([]);
    expect(calls).toEqual([]);
  });
});

describe("discount and weighing arithmetic", () => {
  const cart = (lines: CartLine[], sel = 0) => ({ ...cartOf(lines), sel });
  it("opens on a stored rupee discount of Rs 50 as rupees and 50", () => {
    expect(discountFieldText({ kind: "amt", value: 5_000 })).toEqual({ kind: "amt", text: "50" });
    expect(discountFieldText(null)).toEqual({ kind: "pct", text: "" });
  });

  it("turns Rs 10 on a line of Rs 30 into 33.33%", () => {
    const c = cart([line({ qty: 1 })]);
    expect(discountBase(c, "line")).toBe(3_000);
    expect(linePercent(10, "amt", 3_000)).toBe(33.33);
  });

  it("takes the bill base after line discounts", () => {
    const c = cart([line({ qty: 2, discountPct: 10 }), line({ key: "l2", qty: 1 })], 1);
    expect(discountBase(c, "bill")).toBe(8_400);
    expect(discountBase(c, "line")).toBe(3_000);
  });

  it.each([
    [5, false],
    [5.01, true],
  ])("with a limit of 5, %f%% is over: %s", (v, over) => {
    expect(discountFigures(v, "pct", 10_000, 5).overLimit).toBe(over);
  });

  it("removes the bill discount for an empty value and stores rupees in paisa", () => {
    expect(billDiscountOf(0, "pct", "Staff")).toBeNull();
    expect(billDiscountOf(12.345, "amt", "Staff")).toEqual({ kind: "amt", value: 1_235, reason: "Staff" });
  });

  it.each([
    ["0.001", 1],
    ["1000", 1_000_000],
    ["0.250", 250],
    ["0", null],
    ["1000.001", null],
    ["", null],
    ["1.2.3", null],
  ])("weighs %s kg as %s grams", (text, grams) => {
    expect(gramsOf(text)).toBe(grams);
  });
});
