import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../shared/store";
import { product, signIn, stubCommands } from "../shared/testSupport";
import type { Product } from "../products";
import { ReceiveScreen } from "./ReceiveScreen";
import {
  billSubtotal,
  billTotal,
  costPerBase,
  formatCost,
  lineChecks,
  monthEnd,
  monthsUntil,
  newReceiveLine,
  orderedReceiveLine,
  readiness,
  receiveInput,
  type BillHead,
  type ReceiveLine,
} from "./receive";
import { detail, detailLine, mount, mountCached, supplier } from "./testSupport";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.message]);
const TODAY = "2025-03-10";
const boxes = (): Product =>
  product({
    id: "amx",
    name: "Amoxil",
    strength: "250mg",
    trackExpiry: true,
    avgCost: 0,
    units: [
      { id: "t", name: "Tablet", factor: 1, price: 60 },
      { id: "b", name: "Box", factor: 10, price: 650 },
    ],
  });
const line = (over: Partial<ReceiveLine> = {}): ReceiveLine => ({ ...newReceiveLine(boxes()), ...over });
const head = (over: Partial<BillHead> = {}): BillHead => ({ supplierId: "s1", invoiceNo: "INV-7", invoiceDate: TODAY, discount: "", payment: "", ...over });

beforeEach(() => {
  useAppStore.setState({ ...initial, toasts: [] }, true);
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2025, 2, 10, 12, 0));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("receiving arithmetic", () => {
  it("10 boxes of 10 at Rs 5 with 2 free and 10 % off cost 37.5 paisa a tablet", () => {
    const l = line({ qty: "10", bonus: "2", cost: "5" });
    const subtotal = billSubtotal([l]);
    expect([subtotal, billTotal(subtotal, "10")]).toEqual([5000, 4500]);
    const per = costPerBase(l, subtotal, "10")!;
    expect(per).toBe(37.5);
    expect(formatCost(per)).toBe("Rs 0.375");
  });

  it.each([
    ["a bill discount rounded away from zero", [["1", "10.05"]], "10", 1005, 904],
    ["no discount typed", [["3", "2"], ["2", "1.5"]], "", 900, 900],
    ["a discount that is not a number", [["1", "100"]], "abc", 10000, 10000],
    ["a line without a cost", [["4", ""]], "5", 0, 0],
  ])("%s", (_, rows, discount, subtotal, total) => {
    const lines = (rows as string[][]).map(([qty, cost]) => line({ qty, cost }));
    expect(billSubtotal(lines)).toBe(subtotal);
    expect(billTotal(billSubtotal(lines), discount as string)).toBe(total);
  });

  it("bonus-only lines cost nothing; the shown cost takes the discount as the back end limits it", () => {
    expect(costPerBase(line({ qty: "", bonus: "5", cost: "5" }), 0, "")).toBe(0);
    expect(costPerBase(line({ qty: "", bonus: "", cost: "5" }), 0, "")).toBeNull();
    const l = line({ qty: "2", cost: "5" });
    expect(costPerBase(l, 1000, "150")).toBe(0);
    expect(costPerBase(l, 1000, "-5")).toBe(50);
    expect(formatCost(50)).toBe("Rs 0.50");
  });
});

describe("receiving checks", () => {
  it.each([
    ["2025-03", "2025-03-31"],
    ["2025-02", "2025-02-28"],
    ["2024-02", "2024-02-29"],
    ["2025-12", "2025-12-31"],
  ])("month %s ends on %s", (ym, end) => {
    expect(monthEnd(ym)).toBe(end);
  });

  it("counts months from this one", () => {
    expect([monthsUntil("2025-03", TODAY), monthsUntil("2026-01", TODAY), monthsUntil("2024-12", TODAY)]).toEqual([0, 10, -3]);
  });

  it.each([
    ["this month is not expired but short", { exp: "2025-03" }, { expWarn: "Short expiry: 0 months left" }],
    ["last month", { exp: "2025-02" }, { exp: "Already expired" }],
    ["no expiry", { exp: "" }, { exp: "Required" }],
    ["made in the expiry month", { mfg: "2026-06", exp: "2026-06" }, { exp: "Before manufacture" }],
    ["made after expiry", { mfg: "2026-07", exp: "2026-06" }, { exp: "Before manufacture" }],
    ["six months ahead", { exp: "2025-09" }, {}],
    ["five months ahead", { exp: "2025-08" }, { expWarn: "Short expiry: 5 months left" }],
    ["no batch", { batchNo: " ", exp: "2026-01" }, { batch: "Required" }],
    ["nothing received", { qty: "", bonus: "", exp: "2026-01" }, { qty: "Enter quantity" }],
    ["only bonus received", { qty: "", bonus: "3", exp: "2026-01" }, {}],
    ["more than ordered", { qtyOrdered: 12, qty: "14", exp: "2026-01" }, { qtyWarn: "More than ordered" }],
  ])("%s", (_, over, checks) => {
    expect(lineChecks(line({ qty: "1", batchNo: "B1", ...over }), TODAY)).toEqual(checks);
  });

  it("a product without expiry tracking needs only a quantity", () => {
    const plain = { ...newReceiveLine(product({ trackExpiry: false })), qty: "2" };
    expect(lineChecks(plain, TODAY)).toEqual({});
  });

  it.each([
    ["ready", head(), [line({ qty: "1", batchNo: "B", exp: "2026-01" })], true, "Ready to add to stock"],
    ["ready with a warning", head(), [line({ qty: "1", batchNo: "B", exp: "2025-05" })], true, "Ready to add to stock · check the short-expiry warning"],
    ["no lines", head(), [], false, "Add the products on the bill"],
    ["all missing", head({ supplierId: "", invoiceNo: " " }), [line(), line()], false, "supplier, invoice number, 2 lines incomplete still needed"],
    ["one bad line", head(), [line()], false, "1 line incomplete still needed"],
    ["an unreadable product", head(), [line({ qty: "1", batchNo: "B", exp: "2026-01", missing: true })], false, "1 line incomplete still needed"],
  ])("footer: %s", (_, h, lines, ready, text) => {
    expect(readiness(h, lines, TODAY)).toEqual({ ready, text });
  });
});

describe("what receiving sends", () => {
  it("sends months as dates, trimmed texts, whole numbers, and a sale price only when it changes and may change", () => {
    const l = line({ qty: "10", bonus: "2", batchNo: " ab12 ", mfg: "2025-01", exp: "2027-02", cost: "5", price: "700" });
    const same = line({ qty: "1", batchNo: "X", exp: "2027-02", cost: "", price: "6.50" });
    const input = receiveInput("po1", head({ invoiceNo: " INV-7 ", discount: "10", payment: "cash" }), [l, same], true);
    expect(input).toEqual({
      purchaseId: "po1",
      supplierId: "s1",
      supplierInvoiceNo: "INV-7",
      invoiceDate: TODAY,
      discountPct: 10,
      paidNow: "cash",
      lines: [
        { productId: "amx", unitName: "Box", qtyOrdered: null, qty: 10, bonus: 2, batchNo: "ab12", mfgDate: "2025-01-01", expDate: "2027-02-28", unitCost: 500, salePrice: 70000 },
        { productId: "amx", unitName: "Box", qtyOrdered: null, qty: 1, bonus: 0, batchNo: "X", mfgDate: null, expDate: "2027-02-28", unitCost: 0, salePrice: null },
      ],
    });
    expect(receiveInput(null, head(), [l], false).lines[0].salePrice).toBeNull();
    expect(receiveInput(null, head(), [l], true).paidNow).toBeNull();
  });

  it("an ordered line starts with what was ordered and the unit's price today", () => {
    const l = orderedReceiveLine(detailLine({ productId: "amx", unitName: "Box", qtyOrdered: 12, unitCost: 480, currentPrice: 1 }), boxes());
    expect([l.unitName, l.qtyOrdered, l.qty, l.cost, l.price, l.missing]).toEqual(["Box", 12, "12", "4.80", "6.50", undefined]);
    const gone = orderedReceiveLine(detailLine({ productName: "Old Syrup", unitName: "Bottle", unitFactor: 1, currentPrice: 900 }), null);
    expect([gone.name, gone.missing, gone.units]).toEqual(["Old Syrup", true, [{ name: "Bottle", factor: 1, price: 900 }]]);
  });
});

describe("receive screen", () => {
  const get = (p: Product) => ({ product: p, allBatches: [], movements: [], purchases: [], dailySales: [] });

  it("Ctrl+S with a missing invoice number marks the field and calls nothing", async () => {
    signIn({ receive_purchases: "allow" });
    const calls = stubCommands({ list_suppliers: () => [supplier()], search_products: () => [boxes()] });
    mount(<ReceiveScreen />);
    await screen.findByRole("option", { name: "Indus Distributors" });
    fireEvent.change(screen.getByLabelText("Supplier"), { target: { value: "s1" } });
    expect(screen.getByText("Supplier terms: 30 days")).toBeTruthy();
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    expect(toasts()).toContainEqual(["err", "Enter the supplier's invoice number."]);
    expect(screen.getByText("Enter the number from the supplier's bill.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Supplier invoice no."), { target: { value: "INV-1" } });
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    expect(toasts()).toContainEqual(["err", "Some lines need a batch number and expiry date."]);
    expect(calls.some((c) => c.name === "receive_purchase")).toBe(false);
  });

  it("receives an order, shows the done panel and then the bill", async () => {
    signIn({ receive_purchases: "allow", edit_products: "allow", suppliers: "allow" });
    let status = "ordered";
    const calls = stubCommands({
      list_suppliers: () => [supplier()],
      get_purchase: () =>
        status === "ordered"
          ? detail({ status: "ordered" }, [detailLine({ productId: "amx", productName: "Amoxil 250mg", unitName: "Box", qtyOrdered: 10, unitCost: 500 })])
          : detail({ status: "received", supplierInvoiceNo: "INV-7", total: 4500, invoiceDate: "2025-03-10" }, [
              detailLine({ productId: "amx", productName: "Amoxil 250mg", unitName: "Box", qtyReceived: 10, bonusQty: 2, batchNo: "AB12", expDate: "2027-02-28" }),
            ], { subtotal: 5000, discount: 500 }),
      get_product: () => get(boxes()),
      receive_purchase: () => {
        status = "received";
        return "po1";
      },
    });
    mount(<ReceiveScreen id="po1" />);
    const received = (await screen.findByLabelText("Received of Amoxil 250mg")) as HTMLInputElement;
    expect(received.value).toBe("10");
    fireEvent.change(screen.getByLabelText("Supplier invoice no."), { target: { value: "INV-7" } });
    fireEvent.change(screen.getByLabelText("Bonus of Amoxil 250mg"), { target: { value: "2" } });
    fireEvent.change(screen.getByLabelText("Batch of Amoxil 250mg"), { target: { value: "ab12" } });
    fireEvent.change(screen.getByLabelText("Expiry of Amoxil 250mg"), { target: { value: "2027-02" } });
    fireEvent.change(screen.getByLabelText("Supplier discount percent"), { target: { value: "10" } });
    expect(screen.getByText("Rs 0.375 a tablet")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Add Rs 45 to stock/ }));
    expect(await screen.findByText("Stock received from Indus Distributors")).toBeTruthy();
    expect(screen.getByText("1 product added to stock with their batches. Bill INV-7 for Rs 45 is in the supplier's balance, due in 30 days.")).toBeTruthy();
    const sent = calls.find((c) => c.name === "receive_purchase")?.body.input as { purchaseId: string; lines: { batchNo: string; qtyOrdered: number }[] };
    expect([sent.purchaseId, sent.lines[0].batchNo, sent.lines[0].qtyOrdered]).toEqual(["po1", "AB12", 10]);
    fireEvent.click(screen.getByRole("button", { name: "View bill" }));
    expect(await screen.findByText("Supplier invoice INV-7 · 10 Mar 2025 · 12 units")).toBeTruthy();
    expect(within(screen.getAllByRole("table")[0]).getByText("AB12")).toBeTruthy();
  });

  it("an order saved just before opening is received as saved, not as the copy read before the save", async () => {
    signIn({ receive_purchases: "allow" });
    const order = (qty: number) => detail({ status: "ordered" }, [detailLine({ productId: "amx", productName: "Amoxil 250mg", unitName: "Box", qtyOrdered: qty })]);
    stubCommands({ list_suppliers: () => [supplier()], get_purchase: () => order(14), get_product: () => get(boxes()) });
    // The editor read the order with 12, then saved 14.
    mountCached(<ReceiveScreen id="po1" />, [[["purchase", "po1"], order(12)]], true);
    const received = (await screen.findByLabelText("Received of Amoxil 250mg")) as HTMLInputElement;
    expect(received.value).toBe("14");
  });

  it("a refused bill keeps the form with the back end's message", async () => {
    signIn({ receive_purchases: "allow" });
    stubCommands({
      list_suppliers: () => [supplier()],
      search_products: () => [product({ trackExpiry: false })],
      receive_purchase: () => {
        throw { code: "invalid", message: "Invoice INV-1 from Indus Distributors was already received as GRN-C1-0001." };
      },
    });
    mount(<ReceiveScreen />);
    await screen.findByRole("option", { name: "Indus Distributors" });
    fireEvent.change(screen.getByLabelText("Supplier"), { target: { value: "s1" } });
    fireEvent.change(screen.getByLabelText("Supplier invoice no."), { target: { value: "INV-1" } });
    fireEvent.change(screen.getByLabelText(/Add a product from the bill/), { target: { value: "pan" } });
    fireEvent.mouseDown(await screen.findByText("Panadol 500mg"));
    fireEvent.change(screen.getByLabelText("Received of Panadol 500mg"), { target: { value: "3" } });
    expect(screen.getByText("Not tracked")).toBeTruthy();
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    await waitFor(() => expect(toasts()).toContainEqual(["err", "Invoice INV-1 from Indus Distributors was already received as GRN-C1-0001."]));
    expect((screen.getByLabelText("Received of Panadol 500mg") as HTMLInputElement).value).toBe("3");
  });
});
