import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../shared/store";
import { product, signIn, stubCommands } from "../shared/testSupport";
import { OrderEditor } from "./OrderEditor";
import { PurchaseList } from "./PurchaseList";
import { lineTotal, newOrderLine, orderInput, orderTotal, whatsappText, type OrderLine } from "./orders";
import { detail, detailLine, mount, mountCached, purchaseRow, supplier } from "./testSupport";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.message]);
const line = (over: Partial<OrderLine>): OrderLine => ({ key: "k", productId: "p1", name: "Panadol 500mg", units: [], unitName: "Strip", qty: "1", cost: "", ...over });

beforeEach(() => useAppStore.setState({ ...initial, toasts: [] }, true));
afterEach(() => cleanup());

describe("order lines", () => {
  it("a picked product orders in its largest unit at its average cost for that unit", () => {
    const l = newOrderLine(product({ avgCost: 250 }));
    expect([l.unitName, l.qty, l.cost]).toEqual(["Strip", "1", "25"]);
    expect(newOrderLine(product({ avgCost: 0 })).cost).toBe("");
    expect(newOrderLine(product({ avgCost: 33.35 })).cost).toBe("3.34");
  });

  it.each([
    ["3", "25.50", 7650],
    ["", "25", 0],
    ["4", "", 0],
    ["4", ".", 0],
  ])("qty %j at %j totals %i", (qty, cost, total) => {
    expect(lineTotal({ qty, cost })).toBe(total);
  });

  it("totals the lines and sends whole quantities and paisa, empty fields as null", () => {
    const lines = [line({ qty: "2", cost: "10" }), line({ productId: "p2", unitName: "Tablet", qty: "", cost: "x" })];
    expect(orderTotal(lines)).toBe(2000);
    expect(orderInput(null, { supplierId: "s1", expectedDate: "", note: "" }, "ordered", lines)).toEqual({
      id: null,
      supplierId: "s1",
      expectedDate: null,
      notes: null,
      status: "ordered",
      lines: [
        { productId: "p1", unitName: "Strip", qty: 2, unitCost: 1000 },
        { productId: "p2", unitName: "Tablet", qty: 0, unitCost: 0 },
      ],
    });
  });

  it("copies the order with plural units, the needed-by date and the shop's name", () => {
    const lines = [line({ qty: "2" }), line({ name: "Brufen", qty: "1", unitName: "Box" })];
    expect(whatsappText("Shifa Pharmacy", "Indus", lines, "2026-03-20")).toBe(
      "Order from Shifa Pharmacy to Indus\n- Panadol 500mg: 2 strips\n- Brufen: 1 box\nNeeded by 2026-03-20",
    );
    expect(whatsappText(null, "", [], "")).toBe("Order from our shop to ");
  });
});

describe("purchase list", () => {
  it("opens drafts in the editor and the rest in receiving; Receive on a sent order does not open the row", async () => {
    signIn({ receive_purchases: "allow" });
    stubCommands({
      list_purchases: () => [
        purchaseRow({ id: "o", number: "PO-C1-0002", status: "ordered", expectedDate: "2026-03-20" }),
        purchaseRow({ id: "d", number: "PO-C1-0001", status: "draft" }),
        purchaseRow({ id: "r", number: "GRN-C1-0001", status: "received", supplierInvoiceNo: "INV-9" }),
      ],
    });
    mount(<PurchaseList />);
    fireEvent.click(await screen.findByText("PO-C1-0001"));
    expect(useAppStore.getState().route).toEqual({ name: "order", params: { id: "d" } });
    fireEvent.click(screen.getByText("GRN-C1-0001"));
    expect(useAppStore.getState().route).toEqual({ name: "receive", params: { id: "r" } });
    expect(screen.getByText("Expected 20 Mar 2026")).toBeTruthy();
    const receive = screen.getAllByRole("button", { name: "Receive" });
    expect(receive.length).toBe(1);
    useAppStore.setState({ history: [] });
    fireEvent.click(receive[0]);
    expect(useAppStore.getState().route).toEqual({ name: "receive", params: { id: "o" } });
    expect(useAppStore.getState().history.length).toBe(1);
  });

  it("a user without receive_purchases gets no header buttons and no empty-state action", async () => {
    signIn({ suppliers: "allow" });
    stubCommands({ list_purchases: () => [] });
    mount(<PurchaseList />);
    expect(await screen.findByText("No purchases yet")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Receive/ })).toBeNull();
    expect(screen.queryByRole("button", { name: /New order/ })).toBeNull();
  });

  it("sends the search once typing pauses", async () => {
    signIn({});
    const calls = stubCommands({ list_purchases: () => [] });
    mount(<PurchaseList />);
    await screen.findByText("No purchases yet");
    const box = screen.getByLabelText("Search purchases");
    for (const t of ["p", "po", "po-c1"]) fireEvent.change(box, { target: { value: t } });
    await waitFor(() => expect(calls.map((c) => c.body.q)).toContain("po-c1"));
    expect(calls.map((c) => c.body.q)).toEqual(["", "po-c1"]);
  });
});

describe("order editor", () => {
  const suppliers = () => [supplier()];

  it("refuses to save without a supplier and calls nothing", async () => {
    signIn({ receive_purchases: "allow" });
    const calls = stubCommands({ list_suppliers: suppliers, search_products: () => [product()] });
    mount(<OrderEditor />);
    fireEvent.change(await screen.findByLabelText("Add a product to order"), { target: { value: "pan" } });
    fireEvent.mouseDown(await screen.findByText("Panadol 500mg"));
    expect(await screen.findByText("1 product · Rs 15")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Save draft" }));
    expect(toasts()).toContainEqual(["err", "Choose the supplier."]);
    expect(calls.some((c) => c.name === "save_purchase_order")).toBe(false);
  });

  it("keeps a saved line whose product can't be read and blocks the save", async () => {
    signIn({ receive_purchases: "allow" });
    const calls = stubCommands({
      list_suppliers: suppliers,
      get_purchase: () => detail({ status: "ordered" }, [detailLine(), detailLine({ id: "l2", productId: "gone", productName: "Old Syrup" })]),
      get_product: (b) => {
        if (b.id === "gone") throw { code: "db", message: "Database error: Query returned no rows" };
        return { product: product(), allBatches: [], movements: [], purchases: [], dailySales: [] };
      },
    });
    mount(<OrderEditor id="po1" />);
    expect(await screen.findByText("Old Syrup")).toBeTruthy();
    expect(screen.getByText(/Old Syrup can't be read right now/)).toBeTruthy();
    expect(screen.getByText("2 products · Rs 360")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Mark as ordered" }));
    expect(toasts()[0][0]).toBe("err");
    expect(calls.some((c) => c.name === "save_purchase_order")).toBe(false);
    const rows = screen.getAllByRole("row");
    fireEvent.click(within(rows[2]).getByRole("button", { name: "Remove" }));
    fireEvent.click(screen.getByRole("button", { name: "Mark as ordered" }));
    await waitFor(() => expect(calls.some((c) => c.name === "save_purchase_order")).toBe(true));
  });

  it("asks before cancelling, and before receiving with unsaved changes", async () => {
    signIn({ receive_purchases: "allow" });
    const calls = stubCommands({
      list_suppliers: suppliers,
      get_purchase: () => detail({ status: "ordered" }),
      get_product: () => ({ product: product(), allBatches: [], movements: [], purchases: [], dailySales: [] }),
      cancel_purchase: () => null,
      save_purchase_order: () => "po1",
    });
    mount(<OrderEditor id="po1" />);
    const qty = (await screen.findByLabelText("Quantity of Panadol 500mg")) as HTMLInputElement;
    expect(qty.value).toBe("12");
    fireEvent.click(screen.getByRole("button", { name: "Cancel order" }));
    const ask = screen.getByRole("dialog", { name: "Cancel this order?" });
    fireEvent.click(within(ask).getByRole("button", { name: "Keep order" }));
    expect(calls.some((c) => c.name === "cancel_purchase")).toBe(false);

    fireEvent.click(screen.getByRole("button", { name: "Receive now" }));
    expect(useAppStore.getState().route).toEqual({ name: "receive", params: { id: "po1" } });
    useAppStore.setState({ route: { name: "order", params: { id: "po1" } } });

    fireEvent.change(qty, { target: { value: "14x" } });
    expect(qty.value).toBe("14");
    fireEvent.click(screen.getByRole("button", { name: "Receive now" }));
    const save = screen.getByRole("dialog", { name: "Save your changes first?" });
    fireEvent.click(within(save).getByRole("button", { name: "Save and receive" }));
    await waitFor(() => expect(useAppStore.getState().route.name).toBe("receive"));
    const sent = calls.find((c) => c.name === "save_purchase_order")?.body.input as { status: string; lines: { qty: number }[] };
    expect([sent.status, sent.lines[0].qty]).toEqual(["ordered", 14]);
  });

  it("opens an order as it was saved last, not as a copy cached before", async () => {
    signIn({ receive_purchases: "allow" });
    const order = (qty: number) => detail({ status: "draft" }, [detailLine({ qtyOrdered: qty })]);
    stubCommands({
      list_suppliers: suppliers,
      get_purchase: () => order(14),
      get_product: () => ({ product: product(), allBatches: [], movements: [], purchases: [], dailySales: [] }),
    });
    mountCached(<OrderEditor id="po1" />, [[["purchase", "po1"], order(12)]]);
    const qty = (await screen.findByLabelText("Quantity of Panadol 500mg")) as HTMLInputElement;
    expect(qty.value).toBe("14");
  });

  it("a refused save leaves the editor as it was with the back end's message", async () => {
    signIn({ receive_purchases: "allow" });
    stubCommands({
      list_suppliers: suppliers,
      get_purchase: () => detail({ status: "draft" }),
      get_product: () => ({ product: product(), allBatches: [], movements: [], purchases: [], dailySales: [] }),
      save_purchase_order: () => {
        throw { code: "invalid", message: "Add at least one item to order." };
      },
    });
    mount(<OrderEditor id="po1" />);
    fireEvent.change(await screen.findByLabelText("Quantity of Panadol 500mg"), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Save draft" }));
    await waitFor(() => expect(toasts()).toContainEqual(["err", "Add at least one item to order."]));
    expect(useAppStore.getState().route.name).not.toBe("purchases");
  });
});

