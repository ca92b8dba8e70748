import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { invalidateAll } from "../shared/queryClient";
import { useAppStore } from "../shared/store";
import { product, signIn, stubCommands } from "../shared/testSupport";
import type { Batch } from "../products";
import { ReorderScreen } from "./ReorderScreen";
import { TransfersScreen } from "./TransfersScreen";
import { createLabel, groupCost, mergeSuggested, orderUnitText, reorderGroups, reorderPicks } from "./reorder";
import { mount } from "./testSupport";
import { canSend, incomingText, overStock, transferBadge, transferInput, type NewTransferLine } from "./transfers";
import type { Branch, ReorderSuggestion, TransferSummary } from "./types";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.message]);

const suggestion = (over: Partial<ReorderSuggestion>): ReorderSuggestion => ({
  productId: "p1", name: "Panadol 500mg", supplierId: "s1", supplierName: "Indus", sellable: 5, minStock: 0, reorderLevel: 20,
  sold30: 40, baseUnit: "Tablet", orderUnit: "Box", orderFactor: 10, suggested: 3, lastCost: 25, ...over,
});
const transfer = (over: Partial<TransferSummary>): TransferSummary => ({
  id: "t1", number: "TR-G1-0001", fromBranch: "Gulberg", toBranch: "DHA", direction: "out", status: "in_transit", items: 1, value: 51.5,
  note: null, createdAt: "2026-03-10T05:00:00.000Z", createdBy: "Sana", receivedAt: null, receivedBy: null, ...over,
});
const branch = (id: string, name: string, thisBranch = false): Branch => ({ id, name, address: null, thisBranch });

beforeEach(() => useAppStore.setState({ ...initial, toasts: [] }, true));
afterEach(() => cleanup());

describe("reorder rules", () => {
  const rows = [
    suggestion({ productId: "x", name: "ORS", supplierId: null, supplierName: null, suggested: 1 }),
    suggestion({ productId: "a", supplierId: "s1", supplierName: "Indus" }),
    suggestion({ productId: "b", supplierId: "s2", supplierName: "Indus", suggested: 2, lastCost: 100 }),
    suggestion({ productId: "c", supplierId: "s3", supplierName: "Muller", orderUnit: "Bottle", orderFactor: 1 }),
  ];

  it("groups by supplier name in the order of first rows; two suppliers of one name share a group", () => {
    const g = reorderGroups(rows);
    expect(g.map((x) => [x.name, x.rows.map((r) => r.productId)])).toEqual([
      ["No usual supplier", ["x"]],
      ["Indus", ["a", "b"]],
      ["Muller", ["c"]],
    ]);
    expect(createLabel(g)).toBe("Create 2 draft orders");
    expect(groupCost(g[1], { a: "3", b: "" })).toBe(75);
    expect([orderUnitText(rows[1]), orderUnitText(rows[3])]).toEqual(["boxes of 10", "bottles"]);
  });

  it("a refreshed list keeps typed quantities and takes new suggestions for the rest", () => {
    const first = mergeSuggested(rows, { qty: {}, typed: new Set() });
    expect(first.qty).toEqual({ x: "1", a: "3", b: "2", c: "3" });
    const typed = { qty: { ...first.qty, a: "7", x: "" }, typed: new Set(["a", "x", "gone"]) };
    const again = mergeSuggested([...rows.slice(0, 2).map((r) => ({ ...r, suggested: 9 })), rows[2]], typed);
    expect(again.qty).toEqual({ x: "", a: "7", b: "2" });
    expect([...again.typed].sort()).toEqual(["a", "x"]);
    expect(reorderPicks(rows, again.qty)).toEqual([
      { productId: "x", qty: 0 },
      { productId: "a", qty: 7 },
      { productId: "b", qty: 2 },
      { productId: "c", qty: 0 },
    ]);
  });
});

describe("reorder screen", () => {
  it("keeps what was typed when the data is read again, and sends it", async () => {
    signIn({ receive_purchases: "allow" });
    let suggested = 3;
    const calls = stubCommands({
      reorder_suggestions: () => [suggestion({ productId: "a", suggested }), suggestion({ productId: "b", name: "Brufen", suggested })],
      create_reorder_orders: () => ["po1"],
    });
    mount(<ReorderScreen />);
    const a = (await screen.findByLabelText("Order quantity for Panadol 500mg")) as HTMLInputElement;
    expect(a.value).toBe("3");
    fireEvent.change(a, { target: { value: "1x2" } });
    suggested = 5;
    await invalidateAll();
    await waitFor(() => expect((screen.getByLabelText("Order quantity for Brufen") as HTMLInputElement).value).toBe("5"));
    expect(a.value).toBe("12");
    fireEvent.click(screen.getByRole("button", { name: "Create 1 draft order" }));
    await waitFor(() => expect(toasts()).toContainEqual(["ok", "1 draft order created. Review and mark them as ordered."]));
    expect(calls.find((c) => c.name === "create_reorder_orders")?.body).toEqual({ picks: [{ productId: "a", qty: 12 }, { productId: "b", qty: 5 }] });
    expect(useAppStore.getState().route.name).toBe("purchases");
  });

  it("shows the back end's refusal and stays", async () => {
    signIn({ receive_purchases: "allow" });
    stubCommands({
      reorder_suggestions: () => [suggestion({ supplierId: null, supplierName: null })],
      create_reorder_orders: () => {
        throw { code: "invalid", message: "Set a usual supplier for: Panadol 500mg." };
      },
    });
    mount(<ReorderScreen />);
    expect(await screen.findByText("Set a usual supplier on these products to include them in an order.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Create 0 draft orders" }));
    await waitFor(() => expect(toasts()).toContainEqual(["err", "Set a usual supplier for: Panadol 500mg."]));
    expect(useAppStore.getState().route.name).toBe("home");
  });
});

describe("transfer rules", () => {
  const line = (over: Partial<NewTransferLine>): NewTransferLine => ({ productId: "p1", baseUnit: "Tablet", label: "Panadol", batchId: "b1", qty: "5", ...over });
  const b = (qty: number): Batch => ({ id: "b1", batchNo: "B1", mfgDate: null, expDate: null, qty, costPerBase: 10 });

  it.each([
    ["in, on the way", { direction: "in", status: "in_transit" }, { label: "To receive", kind: "warn" }],
    ["out, on the way", { direction: "out", status: "in_transit" }, { label: "On the way", kind: "info" }],
    ["received", { direction: "in", status: "received" }, { label: "Received", kind: "ok" }],
    ["cancelled", { direction: "out", status: "cancelled" }, { label: "Cancelled", kind: null }],
  ])("badge: %s", (_, t, badge) => {
    expect(transferBadge(t)).toEqual(badge);
  });

  it("counts incoming transfers in words", () => {
    expect(incomingText(1)).toBe("One transfer is on the way to this branch. Open it and press Received when the stock arrives.");
    expect(incomingText(2)).toBe("2 transfers are on the way to this branch. Open it and press Received when the stock arrives.");
  });

  it.each([
    ["a complete line", "d", [line({})], true],
    ["no branch", "", [line({})], false],
    ["no lines", "d", [], false],
    ["no batch", "d", [line({ batchId: "" })], false],
    ["a zero quantity", "d", [line({ qty: "0" })], false],
    ["an empty quantity", "d", [line({ qty: "" })], false],
  ])("send with %s: %s", (_, branchId, lines, ok) => {
    expect(canSend(branchId as string, lines as NewTransferLine[])).toBe(ok);
  });

  it("sends whole base quantities and a trimmed note; more than the batch holds is flagged, not blocked", () => {
    expect(transferInput("d", [line({ qty: "12" })], "  ")).toEqual({ toBranchId: "d", lines: [{ productId: "p1", batchId: "b1", qtyBase: 12 }], note: null });
    expect(transferInput("d", [line({})], " with Imran ").note).toBe("with Imran");
    expect([overStock("12", b(10)), overStock("10", b(10)), overStock("99", undefined)]).toEqual(["Only 10", null, null]);
    expect(canSend("d", [line({ qty: "12" })])).toBe(true);
  });
});

describe("transfers screen", () => {
  const detail = (t: TransferSummary) => ({ ...t, lines: [{ productId: "p1", productName: "Panadol 500mg", batchId: "b1", batchNo: "B1", expDate: "2027-01-31", qtyBase: 30, baseUnit: "Tablet", value: 300 }] });

  it("one branch: New transfer disabled and the notice shown", async () => {
    signIn({ transfer_stock: "allow" });
    stubCommands({ list_transfers: () => [], list_branches: () => [branch("g", "Gulberg", true)] });
    mount(<TransfersScreen />);
    expect(await screen.findByText(/Only one branch so far/)).toBeTruthy();
    expect((screen.getByRole("button", { name: "New transfer" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTitle("Add another branch first")).toBeTruthy();
    expect(screen.getByText(/Stock leaves Gulberg when you send it/)).toBeTruthy();
  });

  it("incoming transfers on the way are counted; receiving one reads the list again", async () => {
    signIn({ transfer_stock: "allow" });
    let status = "in_transit";
    const calls = stubCommands({
      list_transfers: () => [
        transfer({ id: "i1", number: "TR-D1-0001", direction: "in", fromBranch: "DHA", toBranch: "Gulberg", status }),
        transfer({ id: "i2", number: "TR-D1-0002", direction: "in", fromBranch: "DHA", toBranch: "Gulberg" }),
        transfer({ id: "o1" }),
      ],
      list_branches: () => [branch("g", "Gulberg", true), branch("d", "DHA")],
      get_transfer: (b) => detail(transfer({ id: b.id as string, number: "TR-D1-0001", direction: "in", fromBranch: "DHA", toBranch: "Gulberg", status })),
      receive_transfer_cmd: () => {
        status = "received";
        return null;
      },
    });
    mount(<TransfersScreen />);
    expect(await screen.findByText(/^2 transfers are on the way/)).toBeTruthy();
    expect(screen.getAllByText("To receive").length).toBe(2);
    expect(screen.getByText("On the way")).toBeTruthy();
    expect(screen.queryByText("Value at cost")).toBeNull();
    fireEvent.click(screen.getByText("TR-D1-0001"));
    const drawer = await screen.findByRole("dialog", { name: "Transfer TR-D1-0001" });
    expect(await within(drawer).findByText("Batch B1 · exp Jan 2027")).toBeTruthy();
    expect(within(drawer).queryByRole("button", { name: "Cancel transfer" })).toBeNull();
    fireEvent.click(within(drawer).getByRole("button", { name: "Received" }));
    await waitFor(() => expect(toasts()).toContainEqual(["ok", "Received. The stock is now in this branch."]));
    expect(calls.find((c) => c.name === "receive_transfer_cmd")?.body).toEqual({ id: "i1" });
    expect(await screen.findByText(/^One transfer is on the way/)).toBeTruthy();
  });

  it("cancelling an outgoing transfer asks first", async () => {
    signIn({ transfer_stock: "allow", view_profit: "allow" });
    const calls = stubCommands({
      list_transfers: () => [transfer({})],
      list_branches: () => [branch("g", "Gulberg", true), branch("d", "DHA")],
      get_transfer: () => detail(transfer({})),
      cancel_transfer_cmd: () => null,
    });
    mount(<TransfersScreen />);
    expect(await screen.findByText("Rs 0.52")).toBeTruthy();
    fireEvent.click(screen.getByText("TR-G1-0001"));
    const drawer = await screen.findByRole("dialog", { name: "Transfer TR-G1-0001" });
    fireEvent.click(await within(drawer).findByRole("button", { name: "Cancel transfer" }));
    const ask = screen.getByRole("dialog", { name: "Cancel this transfer?" });
    fireEvent.click(within(ask).getByRole("button", { name: "Keep transfer" }));
    expect(calls.some((c) => c.name === "cancel_transfer_cmd")).toBe(false);
    fireEvent.click(within(drawer).getByRole("button", { name: "Cancel transfer" }));
    fireEvent.click(within(screen.getByRole("dialog", { name: "Cancel this transfer?" })).getByRole("button", { name: "Cancel transfer" }));
    await waitFor(() => expect(toasts()).toContainEqual(["ok", "Transfer cancelled. The stock is back in this branch."]));
  });

  it("a new transfer picks the earliest batch, keeps a product once, and stays open when refused", async () => {
    signIn({ transfer_stock: "allow" });
    const calls = stubCommands({
      list_transfers: () => [],
      list_branches: () => [branch("g", "Gulberg", true), branch("d", "DHA")],
      search_products: () => [product()],
      get_product: () => ({
        product: product(),
        allBatches: [
          { id: "b0", batchNo: "OLD", mfgDate: null, expDate: "2026-01-31", qty: 0, costPerBase: 10 },
          { id: "b1", batchNo: "B1", mfgDate: null, expDate: "2027-01-31", qty: 10, costPerBase: 10 },
          { id: "b2", batchNo: "B2", mfgDate: null, expDate: null, qty: 4, costPerBase: 10 },
        ],
        movements: [], purchases: [], dailySales: [],
      }),
      create_transfer_cmd: () => {
        throw { code: "invalid", message: "Panadol batch B1 only has 10 in stock here." };
      },
    });
    mount(<TransfersScreen />);
    await screen.findByText("No transfers yet");
    await waitFor(() => expect((screen.getByRole("button", { name: "New transfer" }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "New transfer" }));
    const dialog = screen.getByRole("dialog", { name: "New transfer" });
    for (let i = 0; i < 2; i++) {
      fireEvent.change(within(dialog).getByLabelText("Add an item by name, generic or barcode"), { target: { value: "pan" } });
      fireEvent.mouseDown(within(await within(dialog).findByRole("listbox")).getByRole("option"));
    }
    expect(within(dialog).getAllByText("Counted in tablets").length).toBe(1);
    const batch = within(dialog).getByLabelText("Batch") as HTMLSelectElement;
    await waitFor(() => expect(batch.value).toBe("b1"));
    expect([...batch.options].map((o) => o.text)).toEqual(["B1 · 10 tablets · exp Jan 2027", "B2 · 4 tablets"]);
    const send = within(dialog).getByRole("button", { name: "Send transfer" }) as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Qty (tablets)"), { target: { value: "1a2" } });
    expect(within(dialog).getByText("Only 10")).toBeTruthy();
    expect(send.disabled).toBe(false);
    fireEvent.click(send);
    await waitFor(() => expect(toasts()).toContainEqual(["err", "Panadol batch B1 only has 10 in stock here."]));
    expect(calls.find((c) => c.name === "create_transfer_cmd")?.body).toEqual({ input: { toBranchId: "d", lines: [{ productId: "p1", batchId: "b1", qtyBase: 12 }], note: null } });
    expect(screen.getByRole("dialog", { name: "New transfer" })).toBeTruthy();
  });

  it("a user without transfer_stock sees the list but no buttons", async () => {
    signIn({});
    stubCommands({
      list_transfers: () => [transfer({})],
      list_branches: () => [branch("g", "Gulberg", true), branch("d", "DHA")],
      get_transfer: () => detail(transfer({})),
    });
    mount(<TransfersScreen />);
    fireEvent.click(await screen.findByText("TR-G1-0001"));
    const drawer = await screen.findByRole("dialog", { name: "Transfer TR-G1-0001" });
    await within(drawer).findByText("Panadol 500mg");
    expect(within(drawer).queryByRole("button", { name: /Cancel transfer|Received/ })).toBeNull();
    expect(screen.queryByRole("button", { name: "New transfer" })).toBeNull();
  });
});
