// The sell screen against a stand-in for the program: scans, the search,
// keys, clearing and removing with Undo, holding and resuming.
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mount, product, signIn, stubCommands, type Handler } from "../shared/testSupport";
import type { Product } from "../products";
import { fireFkey } from "../shared/keys";
import { useAppStore } from "../shared/store";
import { useCartStore } from "../shared/cart/cartStore";
import { SellScreen } from "./SellScreen";
import type { HeldSale } from "./sellTypes";

const initial = useAppStore.getState();

const rice: Product = product({
  id: "rice",
  name: "Basmati Rice",
  strength: null,
  baseUnit: "g",
  defaultUnit: "kg",
  soldByWeight: true,
  sellable: 9000,
  units: [
    { id: "r1", name: "g", factor: 1, price: 48 },
    { id: "r2", name: "kg", factor: 1000, price: 48000 },
  ],
});
const panadol = product({ id: "pan", sellable: 100 });
const soldOut = product({ id: "out", name: "Calpol", strength: "250mg", generic: "Paracetamol", sellable: 0, expiredQty: 12 });

const base: Record<string, Handler> = {
  get_settings: () => ({}),
  list_held: () => [],
  list_products: () => ({ rows: [], total: 0, counts: {}, stockValue: 0 }),
  list_prescriptions: () => [],
  search_products: () => [],
  product_alternatives: () => [],
  find_by_barcode: () => null,
  log_cleared_sale: () => null,
};

function setUp(handlers: Record<string, Handler> = {}, perms: Record<string, string> = { sell: "allow", edit_products: "allow", change_price: "allow" }) {
  signIn(perms);
  const calls = stubCommands({ ...base, ...handlers });
  mount(<SellScreen />);
  return calls;
}

const searchBox = () => screen.getByLabelText("Search product") as HTMLInputElement;
const key = (k: string) => act(() => void fireEvent.keyDown(document.activeElement ?? window, { key: k }));
const toasts = () => useAppStore.getState().toasts.map((t) => t.message);

async function scan(code: string) {
  fireEvent.change(searchBox(), { target: { value: code } });
  await act(async () => void fireEvent.keyDown(searchBox(), { key: "Enter" }));
}

beforeEach(() => {
  useAppStore.setState({ ...initial }, true);
  useCartStore.getState().clear();
});
afterEach(() => cleanup());

describe("sell screen", () => {
  it("focuses the search box again once a batch is chosen from the line's popover", async () => {
    const twoBatches = product({
      id: "pan2",
      sellable: 100,
      batchCount: 2,
      batches: [
        { id: "b1", batchNo: "PN1", mfgDate: null, expDate: "2099-01-31", qty: 40, costPerBase: 100 },
        { id: "b2", batchNo: "PN2", mfgDate: null, expDate: "2099-06-30", qty: 60, costPerBase: 100 },
      ],
    });
    setUp();
    act(() => useCartStore.getState().add(twoBatches, "Strip", 1));
    fireEvent.click(await screen.findByTitle("Change batch"));
    const pn2 = await screen.findByRole("button", { name: /PN2/ });
    await act(async () => void fireEvent.click(pn2));
    expect(useCartStore.getState().lines[0].batchId).toBe("b2");
    await waitFor(() => expect(document.activeElement).toBe(searchBox()));
  });

  it("adds a weighed line per scan of a weighed-item label", async () => {
    setUp({ find_by_barcode: () => ({ product: rice, unitName: "kg", weightG: 250 }) });
    await scan("2000123002505");
    await scan("2000123002505");
    const lines = useCartStore.getState().lines;
    expect(lines.map((l) => [l.unitName, l.weightG])).toEqual([
      ["kg", 250],
      ["kg", 250],
    ]);
    expect(searchBox().value).toBe("");
  });

  it("asks for a weight when a product sold by weight is picked from the search", async () => {
    setUp({ search_products: () => [rice] });
    fireEvent.change(searchBox(), { target: { value: "rice" } });
    await screen.findByText("Basmati Rice");
    await act(async () => void fireEvent.keyDown(searchBox(), { key: "Enter" }));
    const dialog = await screen.findByRole("dialog", { name: "Weigh Basmati Rice" });
    fireEvent.change(within(dialog).getByLabelText("Weight (kg)"), { target: { value: "0.250" } });
    expect(within(dialog).getByRole("button", { name: "Add Rs 120" })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Add Rs 120" }));
    expect(useCartStore.getState().lines.map((l) => l.weightG)).toEqual([250]);
  });

  it("never adds a product with nothing to sell and lists its alternatives instead", async () => {
    const calls = setUp({ search_products: () => [soldOut], product_alternatives: () => [panadol] });
    fireEvent.change(searchBox(), { target: { value: "calpol" } });
    await screen.findByText("Same generic in stock");
    await act(async () => void fireEvent.keyDown(searchBox(), { key: "Enter" }));
    expect(useCartStore.getState().lines).toEqual([]);
    expect(searchBox().value).toBe("Paracetamol");
    expect(toasts()).toContain("Calpol 250mg is out of stock (only expired stock left). Same-generic alternatives are listed below it.");
    expect(calls.find((c) => c.name === "product_alternatives")?.body).toEqual({ productId: "out" });
  });

  it("never offers the results of an earlier text for the text now typed", async () => {
    const amox = product({ id: "amox", name: "Amoxil", strength: "250mg", sellable: 50 });
    setUp({ search_products: (b) => ((b as { q: string }).q === "pan" ? [panadol] : [amox]) });
    fireEvent.change(searchBox(), { target: { value: "pan" } });
    await screen.findByText("Panadol 500mg");
    // A letter typed before the debounce catches up: the old rows go at once,
    // so a click cannot add them, and Enter looks up what is typed now.
    fireEvent.change(searchBox(), { target: { value: "amo" } });
    expect(screen.queryByText("Panadol 500mg")).toBeNull();
    expect(screen.queryAllByRole("option")).toHaveLength(0);
    await act(async () => void fireEvent.keyDown(searchBox(), { key: "Enter" }));
    await waitFor(() => expect(useCartStore.getState().lines.map((l) => l.product.id)).toEqual(["amox"]));
  });

  it("scrolls the list only when the highlighted row may be out of view", async () => {
    const hits = [panadol, product({ id: "pan2", name: "Panadol Extra", sellable: 10 }), product({ id: "pan3", name: "Panadol CF", sellable: 10 })];
    const scrolledTo: string[] = [];
    const original = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolledTo.push(this.textContent ?? "");
    };
    try {
      setUp({ search_products: () => hits });
      fireEvent.change(searchBox(), { target: { value: "pan" } });
      await screen.findByText(/Panadol Extra/);
      // Fresh results, the first row highlighted, the list at its top.
      expect(scrolledTo).toEqual([]);
      await key("ArrowDown");
      expect(scrolledTo).toHaveLength(1);
      expect(scrolledTo[0]).toContain("Panadol Extra");
      // Back on the first row of a list that scrolled to show the second.
      const list = screen.getByRole("listbox", { name: "Products found" });
      const scrollTo = (top: number) => {
        list.scrollTop = top;
        fireEvent.scroll(list);
      };
      scrollTo(60);
      await key("ArrowUp");
      expect(scrolledTo).toHaveLength(2);
      expect(scrolledTo[1]).toContain("Panadol 500mg");
      scrollTo(0);
      await key("ArrowDown");
      await key("ArrowUp");
      expect(scrolledTo).toHaveLength(3);
      // A list scrolled by hand goes back to the top for the next text's results.
      scrollTo(60);
      fireEvent.change(searchBox(), { target: { value: "pana" } });
      await screen.findByText(/Panadol Extra/);
      expect(scrolledTo).toHaveLength(4);
      expect(scrolledTo[3]).toContain("Panadol 500mg");
    } finally {
      Element.prototype.scrollIntoView = original;
    }
  });

  it("adds the highlighted result for a digit code that is no barcode, and warns when nothing matches", async () => {
    let hits: Product[] = [panadol];
    setUp({ search_products: () => hits });
    fireEvent.change(searchBox(), { target: { value: "896412" } });
    await screen.findByText("Panadol 500mg");
    await act(async () => void fireEvent.keyDown(searchBox(), { key: "Enter" }));
    expect(useCartStore.getState().lines).toHaveLength(1);
    hits = [];
    await scan("111111");
    expect(toasts()).toContain("No product has barcode 111111. Add it from Inventory.");
    expect(searchBox().value).toBe("");
    expect(useCartStore.getState().lines).toHaveLength(1);
  });

  it("clears the search with Escape, then asks to clear the bill; Undo brings the bill back", async () => {
    const calls = setUp();
    act(() => {
      useCartStore.getState().add(panadol, "Strip", 2);
      useCartStore.getState().setBillDiscount({ kind: "pct", value: 10 });
      useCartStore.getState().setRxNote("Paper prescription seen 2026-01-01");
    });
    fireEvent.change(searchBox(), { target: { value: "pan" } });
    await key("Escape");
    expect(searchBox().value).toBe("");
    expect(screen.queryByRole("dialog")).toBeNull();
    await key("Escape");
    const dialog = await screen.findByRole("dialog", { name: "Clear this bill?" });
    const before = useCartStore.getState().lines;
    fireEvent.click(within(dialog).getByRole("button", { name: /Clear bill/ }));
    expect(useCartStore.getState().lines).toEqual([]);
    await waitFor(() => expect(calls.find((c) => c.name === "log_cleared_sale")?.body).toEqual({ items: 1, total: 3200 }));
    const undo = useAppStore.getState().toasts.find((t) => t.message === "Bill cleared.");
    act(() => undo!.action!.run());
    const s = useCartStore.getState();
    expect(s.lines).toEqual(before);
    expect(s.billDiscount).toEqual({ kind: "pct", value: 10 });
    expect(s.rxNote).toBe("Paper prescription seen 2026-01-01");
  });

  it("does not ask to clear the bill for an Escape a dialog has already taken", async () => {
    setUp();
    act(() => void useCartStore.getState().add(panadol, "Strip", 2));
    // The dialog is gone by the time the key reaches the window.
    await act(async () => {
      const e = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
      e.preventDefault();
      window.dispatchEvent(e);
    });
    expect(screen.queryByRole("dialog", { name: "Clear this bill?" })).toBeNull();
    await key("Escape");
    expect(await screen.findByRole("dialog", { name: "Clear this bill?" })).toBeTruthy();
  });

  it("moves, raises, lowers and removes the selected line from the keyboard", async () => {
    setUp();
    const other = product({ id: "b", name: "Brufen", strength: "400mg" });
    act(() => {
      useCartStore.getState().add(panadol);
      useCartStore.getState().add(other);
    });
    searchBox().focus();
    await key("ArrowUp");
    expect(useCartStore.getState().sel).toBe(0);
    await key("+");
    await key("+");
    await key("-");
    expect(useCartStore.getState().lines.map((l) => l.qty)).toEqual([2, 1]);
    await key("Delete");
    expect(useCartStore.getState().lines.map((l) => l.product.id)).toEqual(["b"]);
    const undo = useAppStore.getState().toasts.find((t) => t.message === "Panadol 500mg removed.");
    act(() => undo!.action!.run());
    expect(useCartStore.getState().lines.map((l) => l.product.id)).toEqual(["pan", "b"]);
  });

  it("caps a typed quantity at 99,999 and keeps the price fixed for roles that can't change it", async () => {
    setUp({}, { sell: "allow", change_price: "deny" });
    act(() => void useCartStore.getState().add(panadol));
    fireEvent.change(screen.getByLabelText("Quantity"), { target: { value: "150000" } });
    expect(useCartStore.getState().lines[0].qty).toBe(99_999);
    expect(screen.queryByTitle("Change price")).toBeNull();
  });

  it("shows the F5 notice on an empty cart and opens nothing", async () => {
    setUp();
    act(() => fireFkey("F5"));
    expect(toasts()).toContain("Add at least one item before payment.");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps the bill when holding it fails, and clears it when the hold is stored", async () => {
    let fail = true;
    const calls = setUp({
      hold_sale: () => {
        if (fail) throw { code: "db", message: "Database error: disk full" };
        return "h1";
      },
    });
    act(() => void useCartStore.getState().add(panadol));
    await act(async () => fireFkey("F4"));
    await waitFor(() => expect(toasts()).toContain("Database error: disk full"));
    expect(useCartStore.getState().lines).toHaveLength(1);
    fail = false;
    await act(async () => fireFkey("F4"));
    await waitFor(() => expect(useCartStore.getState().lines).toHaveLength(0));
    const held = calls.filter((c) => c.name === "hold_sale").pop()!.body as { label: string; payload: { lines: unknown[] } };
    expect(held.label).toBe("Walk-in");
    expect(held.payload.lines).toHaveLength(1);
  });

  it("says which lines a resume had to leave out", async () => {
    const gone = product({ id: "gone", name: "Old Syrup", strength: null });
    const heldLine = (p: Product, key: string) => ({ key, product: p, unitName: "Strip", qty: 1, batchId: null, discountPct: 0, unitPrice: null, overrideNote: null });
    const held: HeldSale = {
      id: "h1",
      label: "Bilal",
      customerId: null,
      createdAt: "2026-01-01T10:00:00.000Z",
      payload: { lines: [heldLine(panadol, "l90"), heldLine(gone, "l91")], customer: null, billDiscount: null, rx: null, rxNote: null },
    };
    const calls = setUp({
      list_held: () => [held],
      get_product: (b) => {
        if (b.id === "gone") throw { code: "invalid", message: "Product not found." };
        return { product: { ...panadol, sellable: 55 }, allBatches: [], movements: [], purchases: [], dailySales: [] };
      },
      delete_held: () => null,
    });
    fireEvent.click(await screen.findByRole("tab", { name: /^Bilal · / }));
    await waitFor(() => expect(useCartStore.getState().lines).toHaveLength(1));
    expect(useCartStore.getState().lines[0].product.sellable).toBe(55);
    expect(toasts()).toContain("Resumed sale for Bilal. Left out, no longer readable: Old Syrup.");
    expect(calls.some((c) => c.name === "delete_held" && c.body.id === "h1")).toBe(true);
  });
});
