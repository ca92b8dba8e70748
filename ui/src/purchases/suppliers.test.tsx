import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../shared/store";
import { signIn, stubCommands } from "../shared/testSupport";
import { SuppliersScreen } from "./SuppliersScreen";
import { dueBadge, payableText, supplierFigures, supplierForm, supplierInput, termsChars } from "./suppliers";
import { mount, purchaseRow, supplier } from "./testSupport";
import type { Supplier } from "./types";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.message]);

beforeEach(() => {
  useAppStore.setState({ ...initial, toasts: [] }, true);
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 10, 12, 0));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("supplier figures", () => {
  it("counts only positive balances as owed and due bills within a week, overdue included", () => {
    const f = supplierFigures([
      supplier({ id: "a", name: "Alpha", payable: 50000, nextDue: "2026-03-08", boughtYtd: 100 }),
      supplier({ id: "b", name: "Beta", payable: 20000, nextDue: "2026-03-17" }),
      supplier({ id: "c", name: "Gamma", payable: 30000, nextDue: "2026-03-18" }),
      supplier({ id: "d", name: "Delta", payable: -9000, nextDue: null, boughtYtd: 900 }),
      supplier({ id: "e", name: "Eps", payable: 7000, nextDue: null }),
    ]);
    expect(f).toEqual({ owe: 107000, oweCount: 4, due7: 70000, due7Names: ["Alpha", "Beta"], boughtYtd: 1000, count: 5 });
    expect(supplierFigures([supplier({ payable: 100, nextDue: null })]).due7Names).toEqual([]);
  });

  it.each([
    ["due today", { payable: 1, nextDue: "2026-03-10" }, { kind: "warn", text: "10 Mar · in 0 days" }],
    ["due in 3 days", { payable: 1, nextDue: "2026-03-13" }, { kind: "warn", text: "13 Mar · in 3 days" }],
    ["due in 5 days", { payable: 1, nextDue: "2026-03-15" }, { kind: null, text: "15 Mar · in 5 days" }],
    ["two days late", { payable: 1, nextDue: "2026-03-08" }, { kind: "danger", text: "8 Mar · 2 days late" }],
    ["settled", { payable: 0, nextDue: "2026-03-08" }, null],
    ["owed without a due date", { payable: 500, nextDue: null }, null],
  ])("due badge: %s", (_, s, badge) => {
    expect(dueBadge(s as Pick<Supplier, "payable" | "nextDue">)).toEqual(badge);
  });
});

describe("supplier editor and payment input", () => {
  it("sends a new supplier with its opening balance in paisa and empty fields as null", () => {
    const form = { ...supplierForm(null), name: " Indus ", terms: termsChars("3a0"), opening: "1,500.50" };
    expect(supplierForm(null).terms).toBe("7");
    expect(supplierInput(form, null)).toEqual({
      id: null, name: " Indus ", phone: null, contactPerson: null, address: null, termsDays: 30, notes: null, openingBalance: 150050,
    });
    expect(supplierInput({ ...form, terms: "", opening: "" }, null)).toMatchObject({ termsDays: 0, openingBalance: null });
  });

  it("edits without an opening balance, whatever was typed", () => {
    const s = supplier({ address: "Mall Road" });
    expect(supplierForm(s)).toMatchObject({ name: "Indus Distributors", terms: "30", address: "Mall Road", opening: "" });
    const form = { ...supplierForm(s), opening: "900" };
    expect(supplierInput(form, s)).toMatchObject({ id: "s1", address: "Mall Road", termsDays: 30, openingBalance: null });
  });

  it.each([
    [123450, "1234.5"],
    [500000, "5000"],
    [5, "0.05"],
  ])("prefills %i paisa as %s", (payable, text) => {
    expect(payableText(payable)).toBe(text);
  });
});

describe("suppliers screen", () => {
  it("shows the empty state without the add action to a user who may only receive", async () => {
    signIn({ receive_purchases: "allow" });
    stubCommands({ list_suppliers: () => [] });
    mount(<SuppliersScreen />);
    expect(await screen.findByText("No suppliers yet")).toBeTruthy();
    expect(screen.queryByText("Add supplier")).toBeNull();
    expect(screen.queryByText("You owe")).toBeNull();
  });

  it("the drawer lists this supplier's own bills, and a receive-only user gets no edit or payment", async () => {
    signIn({ receive_purchases: "allow" });
    const s = supplier({ payable: 90000, nextDue: "2026-03-20" });
    const rows = [
      purchaseRow({ id: "mine", number: "GRN-C1-0001", status: "received", total: 90000, invoiceDate: "2026-03-05" }),
      purchaseRow({ id: "theirs", number: "PO-C1-0009", supplierId: "s2", supplierName: "Indus Distributors Karachi" }),
    ];
    // The back end's filters: a name search brings the other supplier's too.
    const calls = stubCommands({
      list_suppliers: () => [s, supplier({ id: "s2", name: "Indus Distributors Karachi" })],
      get_supplier: () => ({ supplier: s, ledger: [] }),
      list_purchases: (b) => rows.filter((r) => (!b.supplierId || r.supplierId === b.supplierId) && r.supplierName.includes((b.q as string) ?? "")),
    });
    mount(<SuppliersScreen open="s1" />);
    const drawer = await screen.findByRole("dialog");
    expect(await within(drawer).findByText("GRN-C1-0001")).toBeTruthy();
    expect(within(drawer).queryByText("PO-C1-0009")).toBeNull();
    expect(within(drawer).getByText("30-day terms · 0300 1234567")).toBeTruthy();
    expect(within(drawer).getByText("No bills or payments yet.")).toBeTruthy();
    expect(within(drawer).getByRole("button", { name: /Receive stock/ })).toBeTruthy();
    expect(within(drawer).queryByRole("button", { name: "Edit" })).toBeNull();
    expect(within(drawer).queryByRole("button", { name: "Record payment" })).toBeNull();
    // By id: the newest 500 purchases of suppliers whose names contain this one's could leave out all of its own.
    expect(calls.filter((c) => c.name === "list_purchases").map((c) => [c.body.status, c.body.q, c.body.supplierId])).toEqual([["all", "", "s1"]]);
    fireEvent.click(within(drawer).getByText("GRN-C1-0001"));
    expect(useAppStore.getState().route).toEqual({ name: "receive", params: { id: "mine" } });
  });

  it("records a payment with the prefilled amount and reads the list again", async () => {
    signIn({ suppliers: "allow" });
    let payable = 123450;
    const calls = stubCommands({
      list_suppliers: () => [supplier({ payable })],
      get_supplier: () => ({ supplier: supplier({ payable }), ledger: [] }),
      list_purchases: () => [],
      pay_supplier: (b) => {
        payable -= b.amount as number;
        return payable;
      },
    });
    mount(<SuppliersScreen />);
    fireEvent.click(await screen.findByText("Indus Distributors"));
    fireEvent.click(await screen.findByRole("button", { name: "Record payment" }));
    const dialog = screen.getByRole("dialog", { name: "Record payment" });
    expect((within(dialog).getByLabelText("Amount") as HTMLInputElement).value).toBe("1234.5");
    fireEvent.click(within(dialog).getByRole("radio", { name: "Cheque" }));
    fireEvent.change(within(dialog).getByLabelText("Reference"), { target: { value: "CHQ 42" } });
    fireEvent.change(within(dialog).getByLabelText("Amount"), { target: { value: "1000" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save payment" }));
    await waitFor(() => expect(toasts()).toContainEqual(["ok", "Payment of Rs 1,000 to Indus Distributors recorded. Balance Rs 234.50."]));
    expect(calls.find((c) => c.name === "pay_supplier")?.body).toEqual({ supplierId: "s1", amount: 100000, method: "cheque", note: "CHQ 42" });
    await waitFor(() => expect(calls.filter((c) => c.name === "list_suppliers").length).toBe(2));
    expect(await screen.findAllByText("Rs 234.50")).toBeTruthy();
  });

  it("keeps the editor open with what was typed when the save is refused", async () => {
    signIn({ suppliers: "allow" });
    stubCommands({
      list_suppliers: () => [],
      save_supplier: () => {
        throw { code: "invalid", message: "This supplier no longer exists." };
      },
    });
    mount(<SuppliersScreen isNew />);
    const dialog = await screen.findByRole("dialog", { name: "Add supplier" });
    const save = within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement;
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "   " } });
    expect(save.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "Muller" } });
    fireEvent.click(save);
    await waitFor(() => expect(toasts()).toContainEqual(["err", "This supplier no longer exists."]));
    expect((within(dialog).getByLabelText("Name") as HTMLInputElement).value).toBe("Muller");
  });

  it("the dialogs go on with what was typed for the same supplier and start afresh for another", async () => {
    signIn({ suppliers: "allow" });
    const a = supplier({ id: "a", name: "Alpha", payable: 50000 });
    const b = supplier({ id: "b", name: "Beta", payable: 7000 });
    stubCommands({ list_suppliers: () => [a, b], get_supplier: (x) => ({ supplier: x.id === "a" ? a : b, ledger: [] }), list_purchases: () => [] });
    mount(<SuppliersScreen />);
    const open = async (name: string, button: string) => {
      fireEvent.click(await screen.findByText(name));
      fireEvent.click(await within(await screen.findByRole("dialog", { name })).findByRole("button", { name: button }));
    };
    const close = (name: string) => fireEvent.click(within(screen.getByRole("dialog", { name })).getByRole("button", { name: "Cancel" }));

    await open("Alpha", "Record payment");
    fireEvent.change(screen.getByLabelText("Amount"), { target: { value: "120" } });
    fireEvent.change(screen.getByLabelText("Reference"), { target: { value: "TT-1" } });
    close("Record payment");
    fireEvent.click(screen.getByRole("button", { name: "Record payment" }));
    expect([(screen.getByLabelText("Amount") as HTMLInputElement).value, (screen.getByLabelText("Reference") as HTMLInputElement).value]).toEqual(["120", "TT-1"]);
    close("Record payment");
    fireEvent.keyDown(screen.getByRole("dialog", { name: "Alpha" }), { key: "Escape" });
    await open("Beta", "Record payment");
    expect([(screen.getByLabelText("Amount") as HTMLInputElement).value, (screen.getByLabelText("Reference") as HTMLInputElement).value]).toEqual(["70", ""]);
    close("Record payment");

    fireEvent.click(within(screen.getByRole("dialog", { name: "Beta" })).getByRole("button", { name: "Edit" }));
    fireEvent.change(screen.getByLabelText("Phone"), { target: { value: "0321" } });
    close("Edit Beta");
    fireEvent.click(within(screen.getByRole("dialog", { name: "Beta" })).getByRole("button", { name: "Edit" }));
    expect((screen.getByLabelText("Phone") as HTMLInputElement).value).toBe("0321");
    close("Edit Beta");
  });
});
