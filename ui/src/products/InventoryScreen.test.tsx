import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../shared/store";
import { InventoryScreen } from "./InventoryScreen";
import { ProductPicker } from "./ProductPicker";
import { mount, product, signIn, stubCommands } from "../shared/testSupport";
import type { Product } from "./types";

const initial = useAppStore.getState();
const COUNTS = { all: 0, low: 0, out: 0, expiring: 0, rx: 0, controlled: 0 };

function listReply(rows: Product[], total: number, stockValue = 0) {
  return { rows, total, counts: { ...COUNTS, all: total }, stockValue };
}

beforeEach(() => useAppStore.setState({ ...initial }, true));
afterEach(() => cleanup());

describe("inventory", () => {
  it.each([
    ["an empty shop", 0, "No products yet"],
    ["a search that matches nothing", 12, "No products match"],
  ])("shows the empty state for %s", async (_, total, title) => {
    signIn({ edit_products: "allow" });
    stubCommands({ list_products: () => listReply([], total), product_categories: () => [] });
    mount(<InventoryScreen />);
    expect(await screen.findByText(title)).toBeTruthy();
  });

  it("hides costs, margins and the value at cost without view_profit", async () => {
    signIn({});
    stubCommands({ list_products: () => listReply([product()], 1, 512000), product_categories: () => [] });
    mount(<InventoryScreen />);
    expect(await screen.findByText("Panadol 500mg")).toBeTruthy();
    expect(screen.getByText("1 product")).toBeTruthy();
    const heads = [...document.querySelectorAll("th")].map((t) => t.textContent);
    expect(heads).not.toContain("Cost");
    expect(heads).not.toContain("Margin");
    expect(screen.queryByText("Add product")).toBeNull();
  });

  it("shows row figures and the value at cost with view_profit", async () => {
    signIn({ view_profit: "allow" });
    const expired = product({ id: "p2", name: "Brufen", strength: null, sellable: 0, expiredQty: 40, batchCount: 0 });
    const low = product({ id: "p3", name: "Disprin", strength: null, sellable: 15, minStock: 20 });
    stubCommands({ list_products: () => listReply([product(), expired, low], 3, 51234500), product_categories: () => [] });
    mount(<InventoryScreen />);
    expect(await screen.findByText("3 products · Rs 5.12 lakh at cost")).toBeTruthy();
    const table = within(screen.getByRole("table"));
    expect(table.getByText("3 strips + 4")).toBeTruthy();
    expect(table.getByText("Out of stock")).toBeTruthy();
    expect(table.getByText("Only expired stock")).toBeTruthy();
    expect(table.getByText("Low")).toBeTruthy();
    expect(table.getAllByText("17%").length).toBe(3);
    expect(table.getAllByText("Rs 15").length).toBe(3);
  });

  it("pages through more than one page with the list's offset", async () => {
    signIn({});
    const page = (offset: number) =>
      Array.from({ length: offset === 0 ? 4 : 2 }, (_, i) => product({ id: `p${offset + i}`, name: `Item ${offset + i}`, strength: null }));
    const calls = stubCommands({
      list_products: (b) => listReply(page((b.filter as { offset: number }).offset), 6),
      product_categories: () => [],
    });
    mount(<InventoryScreen pageSize={4} />);
    expect(await screen.findByText("Item 3")).toBeTruthy();
    expect(screen.getByText("Rows 1–4")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Next/ }));
    expect(await screen.findByText("Item 5")).toBeTruthy();
    expect(screen.getByText("Rows 5–6")).toBeTruthy();
    const offsets = calls.filter((c) => c.name === "list_products").map((c) => (c.body.filter as { offset: number; limit: number }));
    expect(offsets[0]).toMatchObject({ offset: 0, limit: 4, tab: "all" });
    expect(offsets.at(-1)).toMatchObject({ offset: 4, limit: 4 });
    expect((screen.getByRole("button", { name: /Next/ }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: /Previous/ }));
    expect(await screen.findByText("Item 0")).toBeTruthy();
  });

  it("opens the drawer with the batches in selling order", async () => {
    signIn({ adjust_stock: "allow" });
    const b = (id: string, qty: number, expDate: string | null) => ({ id, batchNo: id, mfgDate: null, expDate, qty, costPerBase: 0 });
    stubCommands({
      list_products: () => listReply([product()], 1),
      product_categories: () => [],
      get_product: () => ({
        product: product(),
        allBatches: [b("OLD1", 4, "2020-01-01"), b("NEW2", 30, "2099-01-01"), b("GONE", 0, "2099-02-01")],
        movements: [],
        purchases: [],
        dailySales: [],
      }),
    });
    mount(<InventoryScreen />);
    fireEvent.click(await screen.findByText("Panadol 500mg"));
    expect(await screen.findByText("NEW2")).toBeTruthy();
    expect(screen.queryByText("GONE")).toBeNull();
    const next = screen.getByText("Next");
    expect(next.closest("li")?.textContent).toContain("NEW2");
    expect(screen.getByText("Tablet Rs 2 · Strip (10) Rs 18")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Adjust" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Edit" })).toBeNull();
  });
});

describe("product picker", () => {
  it("shows results after typing and picks a scanned barcode on Enter", async () => {
    signIn({});
    const scanned = product({ id: "scan", name: "Scanned" });
    const calls = stubCommands({
      search_products: () => [product()],
      find_by_barcode: () => ({ product: scanned, unitName: "Strip", weightG: null }),
    });
    const picked: string[] = [];
    mount(<ProductPicker onPick={(p) => picked.push(p.id)} />);
    const input = screen.getByRole("combobox");
    fireEvent.change(input, { target: { value: "pana" } });
    expect(await screen.findByText("Panadol 500mg")).toBeTruthy();
    expect(calls.find((c) => c.name === "search_products")?.body).toEqual({ q: "pana", limit: 8 });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(picked).toEqual(["p1"]));
    expect((input as HTMLInputElement).value).toBe("");
    fireEvent.change(input, { target: { value: "8964000123456" } });
    await act(async () => {
      fireEvent.keyDown(input, { key: "Enter" });
    });
    await waitFor(() => expect(picked).toEqual(["p1", "scan"]));
  });

  it("never offers the results of an earlier text for the text now typed", async () => {
    signIn({});
    const amox = product({ id: "amox", name: "Amoxil" });
    stubCommands({ search_products: (b) => (b.q === "pana" ? [product()] : [amox]) });
    const picked: string[] = [];
    mount(<ProductPicker onPick={(p) => picked.push(p.id)} />);
    const input = screen.getByRole("combobox");
    fireEvent.change(input, { target: { value: "pana" } });
    expect(await screen.findByText("Panadol 500mg")).toBeTruthy();
    // Typed on before the debounce has caught up: the old list goes, and Enter
    // looks up what is typed now.
    fireEvent.change(input, { target: { value: "amox" } });
    expect(screen.queryByText("Panadol 500mg")).toBeNull();
    await act(async () => {
      fireEvent.keyDown(input, { key: "Enter" });
    });
    await waitFor(() => expect(picked).toEqual(["amox"]));
  });

  it("says when nothing matches", async () => {
    signIn({});
    stubCommands({ search_products: () => [] });
    mount(<ProductPicker onPick={() => {}} />);
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "zzz" } });
    expect(await screen.findByText("No product matches “zzz”. Add it from Inventory first.")).toBeTruthy();
  });
});
