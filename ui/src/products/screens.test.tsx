import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../shared/store";
import { AdjustStockDialog } from "./AdjustStockDialog";
import { ExpiryScreen } from "./ExpiryScreen";
import { copyText, csvField, monthTotals } from "./expiry";
import { daysOfStockLeft, nextBatchOut, priceMargin, salesDays } from "./page";
import { ProductPage } from "./ProductPage";
import { ProductDrawer } from "./ProductDrawer";
import { useCartStore } from "../shared/cart/cartStore";
import { mount, product, signIn, stubCommands } from "../shared/testSupport";
import type { Batch, ExpiryRow, ProductDetail } from "./types";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.message]);
const batch = (id: string, qty: number, expDate: string | null, costPerBase = 100): Batch => ({ id, batchNo: id, mfgDate: null, expDate, qty, costPerBase });
const row = (over: Partial<ExpiryRow>): ExpiryRow => ({
  productId: "p1", productName: "Panadol", strength: "500mg", baseUnit: "Tablet", batchId: "b1", batchNo: "B1",
  expDate: "2026-03-20", qty: 40, value: 6000, supplierName: "Muller", ...over,
});

beforeEach(() => {
  useAppStore.setState({ ...initial, toasts: [] }, true);
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 10, 12, 0));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("product page figures", () => {
  it("the next batch skips sold-out and expired batches", () => {
    const all = [batch("X", 5, "2026-01-01"), batch("E", 0, "2026-04-01"), batch("N", 3, "2026-05-01"), batch("U", 9, null)];
    expect(nextBatchOut(all, "2026-03-10")?.id).toBe("N");
    expect(nextBatchOut([batch("X", 5, "2026-01-01")], "2026-03-10")).toBeUndefined();
  });

  it.each([
    [0, 150, 1, 0],
    [1800, 150, 10, 17],
    [200, 150, 1, 25],
  ])("margin %#", (price, cost, factor, m) => {
    expect(priceMargin(price, cost, factor)).toBe(m);
  });

  it.each([
    [{ sellable: 30, sold30: 0 }, null],
    [{ sellable: 30, sold30: 60 }, 15],
    [{ sellable: 0, sold30: 10 }, 0],
  ])("days of stock left %o", (p, days) => {
    expect(daysOfStockLeft(p)).toBe(days);
  });

  it("the sales chart covers 30 days and never scales by zero", () => {
    const { days, scale } = salesDays([["2026-03-10", 4], ["2026-02-01", 99]], "2026-03-10");
    expect(days.length).toBe(30);
    expect([days[0].date, days[29].date, days[29].qty, scale]).toEqual(["2026-02-09", "2026-03-10", 4, 4]);
    expect(salesDays([], "2026-03-10").scale).toBe(1);
  });
});

describe("expiry list", () => {
  it.each([
    ["Panadol", '"Panadol"'],
    ['Tab "A", 10', '"Tab ""A"", 10"'],
    ["=HYPERLINK(1)", "\"'=HYPERLINK(1)\""],
    ["+92 300", "\"'+92 300\""],
    ["-5", "\"'-5\""],
    ["@SUM", "\"'@SUM\""],
    [40, '"40"'],
  ])("field %j", (value, text) => {
    expect(csvField(value)).toBe(text);
  });

  it("copies a header and one line per batch", () => {
    expect(copyText([row({}), row({ strength: null, supplierName: null, batchNo: "=B2" })])).toBe(
      'Product,Batch,Expiry,Quantity,Supplier\n"Panadol 500mg","B1","2026-03-20","40","Muller"\n"Panadol","\'=B2","2026-03-20","40",""',
    );
  });

  it("totals twelve months from this one, ignoring earlier expiries", () => {
    const m = monthTotals([row({ expDate: "2026-02-28" }), row({ expDate: "2026-03-31", qty: 5 }), row({ expDate: "2027-02-01", qty: 7 }), row({ expDate: "2027-03-01" })], false);
    expect(m.length).toBe(12);
    expect([m[0].month, m[0].total, m[11].month, m[11].total, m[1].total]).toEqual(["2026-03", 5, "2027-02", 7, 0]);
  });

  it("shows buckets, hides values without view_profit and opens the adjust dialog on the row's batch", async () => {
    signIn({ adjust_stock: "allow" });
    stubCommands({
      expiry_rows: () => [row({ batchId: "old", batchNo: "OLD", expDate: "2026-03-01" }), row({})],
      get_product: () => ({ product: product(), allBatches: [batch("new", 30, "2027-01-01"), batch("old", 0, "2026-03-01")], movements: [], purchases: [], dailySales: [] }),
    });
    mount(<ExpiryScreen bucket="expired" />);
    expect(await screen.findByText("OLD")).toBeTruthy();
    expect(screen.getByText("9 days ago")).toBeTruthy();
    expect(screen.queryByText(/at cost/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    const select = (await screen.findByLabelText("Batch")) as HTMLSelectElement;
    await waitFor(() => expect(select.options.length).toBe(2));
    expect(select.value).toBe("old");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: /Within 30 days/ }));
    expect(screen.getByText("in 10 days")).toBeTruthy();
  });
});

describe("adjust-stock dialog", () => {
  const detail = (allBatches: Batch[]): ProductDetail => ({ product: product(), allBatches, movements: [], purchases: [], dailySales: [] });

  it("a product without stock warns and cannot be saved", async () => {
    signIn({});
    stubCommands({ get_product: () => detail([batch("gone", 0, null)]) });
    mount(<AdjustStockDialog productId="p1" onClose={() => {}} />);
    expect(await screen.findByText("This product has no stock to adjust. Receive a purchase to add a batch.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Quantity to remove"), { target: { value: "3" } });
    expect((screen.getByRole("button", { name: "Save adjustment" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a refusal keeps the dialog open; a saved removal sends a negative quantity", async () => {
    signIn({});
    let refuse = true;
    const calls = stubCommands({
      get_product: () => detail([batch("b1", 10, "2027-01-01")]),
      adjust_stock_cmd: () => {
        if (refuse) throw { code: "invalid", message: "STOCK:Batch b1 holds only 10." };
        return null;
      },
    });
    const closed: boolean[] = [];
    mount(<AdjustStockDialog productId="p1" onClose={() => closed.push(true)} />);
    await screen.findByText("b1 · 10 in stock · exp Jan 2027");
    fireEvent.change(screen.getByLabelText("Quantity to remove"), { target: { value: "1a1" } });
    fireEvent.change(screen.getByLabelText("Note"), { target: { value: "  dropped  " } });
    fireEvent.click(screen.getByRole("button", { name: "Save adjustment" }));
    await waitFor(() => expect(toasts()).toEqual([["err", "Batch b1 holds only 10."]]));
    expect(closed).toEqual([]);
    refuse = false;
    fireEvent.click(screen.getByRole("button", { name: "Save adjustment" }));
    await waitFor(() => expect(closed).toEqual([true]));
    const sent = calls.filter((c) => c.name === "adjust_stock_cmd").map((c) => c.body.input);
    expect(sent.at(-1)).toEqual({ productId: "p1", batchId: "b1", qty: -11, reason: "Damaged", note: "dropped" });
    expect(toasts().at(-1)).toEqual(["ok", "Removed 11 tablets from batch b1. Recorded in the audit log."]);
  });
});

describe("product page", () => {
  it("an archived product with only expired stock", async () => {
    signIn({});
    stubCommands({
      get_product: () => ({
        product: product({ active: false, sellable: 0, sold30: 0 }),
        allBatches: [batch("EXP1", 5, "2026-01-01")],
        movements: [{ id: "m1", createdAt: "2026-03-10T05:00:00.000Z", kind: "adjustment", qty: -4, batchNo: "EXP1", reference: null, note: "Damaged", userName: "Sana" }],
        purchases: [],
        dailySales: [],
      }),
    });
    mount(<ProductPage id="p1" />);
    expect(await screen.findByText("Removed from list")).toBeTruthy();
    const facts = document.querySelector(".facts")!;
    expect(within(facts as HTMLElement).getByText("Next batch out").nextElementSibling?.textContent).toBe("—");
    expect(within(facts as HTMLElement).getByText("Days of stock left").nextElementSibling?.textContent).toBe("—");
    expect(screen.queryByText("Sells next")).toBeNull();
    expect(document.querySelector(".dot-danger")).toBeTruthy();
    expect(screen.queryByText(/Margin per/)).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Stock history" }));
    expect(screen.getByText("Adjustment")).toBeTruthy();
    expect(screen.getByText("−4")).toBeTruthy();
  });

  it("offers another size only for a product with attributes or a variant", async () => {
    signIn({ edit_products: "allow" });
    const reply = (attributes: Record<string, string> | null) => ({ product: product({ attributes }), allBatches: [], movements: [], purchases: [], dailySales: [] });
    let attrs: Record<string, string> | null = null;
    stubCommands({ get_product: () => reply(attrs) });
    mount(<ProductPage id="p1" />);
    await screen.findByRole("button", { name: "Edit" });
    expect(screen.queryByRole("button", { name: "Another size / colour" })).toBeNull();
    cleanup();
    attrs = { Size: "M" };
    mount(<ProductPage id="p1" />);
    fireEvent.click(await screen.findByRole("button", { name: "Another size / colour" }));
    expect(useAppStore.getState().route).toMatchObject({ name: "product-edit", params: { variantFrom: "p1" } });
  });
});

describe("add to sale", () => {
  const detail = (sellable: number) => ({ product: product({ sellable }), allBatches: [], movements: [], purchases: [], dailySales: [] });

  it.each([
    ["a seller with stock", { sell: "allow" }, 30, true],
    ["a seller when nothing is sellable", { sell: "allow" }, 0, false],
    ["a role that may not sell", { sell: "deny" }, 30, false],
  ] as const)("the product page offers it to %s only when allowed", async (_, perms, sellable, shown) => {
    signIn(perms);
    stubCommands({ get_product: () => detail(sellable) });
    mount(<ProductPage id="p1" />);
    await screen.findByText("Sellable stock");
    expect(screen.queryByRole("button", { name: "Add to sale" }) !== null).toBe(shown);
  });

  it("puts the product on the bill and opens the till, from the page and from the drawer", async () => {
    useCartStore.setState({ lines: [] });
    signIn({ sell: "allow" });
    stubCommands({ get_product: () => detail(30) });
    mount(<ProductPage id="p1" />);
    fireEvent.click(await screen.findByRole("button", { name: "Add to sale" }));
    expect(useAppStore.getState().route.name).toBe("pos");
    cleanup();
    mount(<ProductDrawer product={product({ sellable: 30 })} onClose={() => {}} onAdjust={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Add to sale" }));
    const lines = useCartStore.getState().lines;
    expect(lines.map((l) => [l.product.id, l.qty])).toEqual([["p1", 2]]);
  });
});

describe("copy list", () => {
  it.each([
    ["success", () => Promise.resolve(), ["ok", "Copied 2 batches as a table. Paste into Excel or WhatsApp."]],
    ["failure", () => Promise.reject(new Error("denied")), ["warn", "Could not copy. Select the table and copy it instead."]],
  ])("%s", async (_, write, toast) => {
    signIn({});
    const writeText = vi.fn((_text: string) => write());
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    stubCommands({ expiry_rows: () => [row({ batchId: "a" }), row({ batchId: "b", productName: "=cmd" })] });
    mount(<ExpiryScreen />);
    await screen.findAllByText("B1");
    fireEvent.click(screen.getByRole("button", { name: "Copy list" }));
    await waitFor(() => expect(toasts()).toEqual([toast]));
    expect(String(writeText.mock.calls[0][0]).split("\n")[2]).toBe('"\'=cmd 500mg","B1","2026-03-20","40","Muller"');
  });
});
