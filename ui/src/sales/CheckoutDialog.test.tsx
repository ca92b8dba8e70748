// The checkout against a stand-in for the program: the payments it sends,
// approvals asked through the frame, printing after the sale, and refusals.
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount, product, signIn, stubCommands, type Handler } from "../shared/testSupport";
import { useAppStore } from "../shared/store";
import { useCartStore } from "../shared/cart/cartStore";
import { CheckoutDialog } from "./CheckoutDialog";

const initial = useAppStore.getState();

// One line at Rs 1,234.
const item = product({ id: "p", units: [{ id: "u", name: "Box", factor: 1, price: 123_400 }], defaultUnit: "Box", sellable: 5 });

function saleFrom(input: { payments: { method: string; amount: number; tendered: number | null }[] }) {
  return {
    id: "s1",
    invoiceNo: "C1-00007",
    createdAt: "2026-03-05T10:00:00.000Z",
    status: "completed",
    customerId: null,
    customerName: null,
    customerPhone: null,
    customerBalance: null,
    userName: "Sana Malik",
    subtotal: 123_400,
    lineDiscount: 0,
    billDiscount: 0,
    rounding: 0,
    total: 123_400,
    costTotal: null,
    prescriptionId: null,
    prescriptionNumber: null,
    rxNote: null,
    approvedBy: null,
    lines: [],
    payments: input.payments.map((p) => ({ ...p, reference: null })),
    returnsTotal: 0,
    change: input.payments.reduce((s, p) => s + (p.method === "cash" && p.tendered != null ? p.tendered - p.amount : 0), 0),
  };
}

function open(handlers: Record<string, Handler>, autoPrint = false) {
  signIn({ sell: "allow" });
  const calls = stubCommands({ get_settings: () => ({}), approvers: () => [["m1", "Imran (Manager)"]], ...handlers });
  const done = vi.fn();
  mount(<CheckoutDialog onClose={() => {}} onDone={done} autoPrint={autoPrint} round={true} onAttachRx={() => {}} customerPicker={null} />);
  return { calls, done };
}

const sales = (calls: { name: string; body: Record<string, unknown> }[]) =>
  calls.filter((c) => c.name === "complete_sale_cmd").map((c) => c.body.input as Record<string, unknown>);
const complete = async () => {
  const dialog = screen.getByRole("dialog", { name: "Payment" });
  await act(async () => void fireEvent.click(within(dialog).getByRole("button", { name: /^Complete sale/ })));
};

beforeEach(() => {
  useAppStore.setState({ ...initial }, true);
  useCartStore.getState().clear();
  useCartStore.getState().add(item);
});
afterEach(() => cleanup());

describe("checkout", () => {
  it("pays an empty cash field as the exact total and shows the method and total when there is no change", async () => {
    const { calls, done } = open({ complete_sale_cmd: (b) => saleFrom(b.input as never) });
    await complete();
    const [input] = sales(calls);
    expect(input.payments).toEqual([{ method: "cash", amount: 123_400, tendered: 123_400, reference: null }]);
    expect(input.expectedTotal).toBe(123_400);
    expect(input.approval).toBeNull();
    const doneStep = await screen.findByRole("dialog", { name: "Sale complete · C1-00007" });
    expect(within(doneStep).queryByText("Change to return")).toBeNull();
    expect(doneStep.querySelector(".done-main")?.textContent).toMatch(/^CashRs 1,234Customer/);
    await waitFor(() => expect(done).toHaveBeenCalledOnce());
    expect(useCartStore.getState().lines).toEqual([]);
  });

  it("refuses short cash and shows the shortage", async () => {
    const { calls } = open({ complete_sale_cmd: (b) => saleFrom(b.input as never) });
    fireEvent.change(screen.getByLabelText("Cash received"), { target: { value: "1000" } });
    expect(screen.getByText("Short Rs 234")).toBeTruthy();
    expect((screen.getByRole("button", { name: /^Complete sale/ }) as HTMLButtonElement).disabled).toBe(true);
    await complete();
    expect(sales(calls)).toEqual([]);
  });

  it("offers the quick amounts of a Rs 1,234 bill", () => {
    open({});
    const labels = ["Exact", "Rs 1,300", "Rs 1,500", "Rs 2,000"];
    for (const l of labels) expect(screen.getByRole("button", { name: l })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Rs 5,000" })).toBeNull();
  });

  it("selects methods by their keys and splits cash and card", async () => {
    const { calls } = open({ complete_sale_cmd: (b) => saleFrom(b.input as never) });
    const dialog = screen.getByRole("dialog", { name: "Payment" });
    fireEvent.keyDown(screen.getByLabelText("Cash received"), { key: "5", altKey: true });
    fireEvent.change(within(dialog).getByLabelText("Cash"), { target: { value: "234" } });
    fireEvent.change(within(dialog).getByLabelText("Card approval code"), { target: { value: "A9" } });
    await complete();
    expect(sales(calls)[0].payments).toEqual([
      { method: "cash", amount: 23_400, tendered: 23_400, reference: null },
      { method: "card", amount: 100_000, tendered: null, reference: "A9" },
    ]);
  });

  it("asks a manager for the price change through the frame and sends the same sale again with the approval", async () => {
    const { calls } = open({
      complete_sale_cmd: (b) => {
        const input = b.input as { approval: unknown };
        if (!input.approval) throw { code: "approval_required", message: "A manager's PIN is needed to change prices at the counter." };
        return saleFrom(b.input as never);
      },
    });
    void complete();
    await waitFor(() => expect(useAppStore.getState().approval).not.toBeNull());
    const request = useAppStore.getState().approval!;
    expect([request.message, request.permission]).toEqual(["A manager's PIN is needed to change prices at the counter.", "change_price"]);
    await act(async () => request.resolve({ userId: "m1", pin: "4321" }));
    await screen.findByRole("dialog", { name: "Sale complete · C1-00007" });
    const sent = sales(calls);
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual({ ...sent[0], approval: { userId: "m1", pin: "4321" } });
  });

  it("shows a refusal no approval can lift as it is, and stays on the payment", async () => {
    const { calls } = open({
      complete_sale_cmd: () => {
        throw { code: "approval_required", message: "A manager's PIN is needed to sell." };
      },
    });
    await complete();
    await waitFor(() => expect(useAppStore.getState().toasts.map((t) => t.message)).toContain("A manager's PIN is needed to sell."));
    expect(useAppStore.getState().approval).toBeNull();
    expect(sales(calls)).toHaveLength(1);
    expect(screen.getByRole("dialog", { name: "Payment" })).toBeTruthy();
    expect(useCartStore.getState().lines).toHaveLength(1);
  });

  it("goes back to the check step on a prescription refusal", async () => {
    open({
      complete_sale_cmd: () => {
        throw { code: "invalid", message: "RX_REQUIRED:Attach a prescription or confirm the paper prescription was seen." };
      },
    });
    await complete();
    await screen.findByRole("dialog", { name: "Before payment" });
    expect(useAppStore.getState().toasts.map((t) => t.message)).toContain("Attach a prescription or confirm the paper prescription was seen.");
  });

  it.each([
    [true, [{ saleId: "s1", openDrawer: true }]],
    [false, []],
  ])("with automatic printing %s prints %j", async (autoPrint, want) => {
    const { calls } = open({ complete_sale_cmd: (b) => saleFrom(b.input as never), print_receipt: () => null }, autoPrint);
    await complete();
    await screen.findByRole("dialog", { name: /^Sale complete/ });
    await act(async () => {});
    expect(calls.filter((c) => c.name === "print_receipt").map((c) => c.body)).toEqual(want);
  });

  it("sends the paper tick as the note and the pharmacist's PIN with a controlled line", async () => {
    useCartStore.getState().clear();
    useCartStore.getState().add(product({ id: "t", name: "Tramal", controlled: "Schedule H", rxRequired: true, sellable: 9 }));
    useCartStore.getState().setCustomer({ id: "c1", name: "Bilal" });
    const { calls } = open({ complete_sale_cmd: (b) => saleFrom(b.input as never) });
    const check = await screen.findByRole("dialog", { name: "Before payment" });
    const next = within(check).getByRole("button", { name: "Continue to payment" }) as HTMLButtonElement;
    fireEvent.click(within(check).getByLabelText("Paper prescription seen and returned to the customer"));
    await waitFor(() => expect((within(check).getByLabelText("Pharmacist") as HTMLSelectElement).value).toBe("m1"));
    expect(next.disabled).toBe(true);
    fireEvent.change(within(check).getByLabelText("Pharmacist PIN"), { target: { value: "12a34" } });
    expect(next.disabled).toBe(false);
    fireEvent.click(next);
    await complete();
    const [input] = sales(calls);
    expect(input.rxNote).toBe("Paper prescription seen");
    expect(input.controlledApproval).toEqual({ userId: "m1", pin: "1234" });
  });

  it("takes a controlled sale from the keyboard: the PIN is focused, Enter moves on to payment", async () => {
    useCartStore.getState().clear();
    useCartStore.getState().add(product({ id: "t", name: "Tramal", controlled: "Schedule H", rxRequired: false, sellable: 9 }));
    useCartStore.getState().setCustomer({ id: "c1", name: "Bilal" });
    open({ complete_sale_cmd: (b) => saleFrom(b.input as never) });
    const check = await screen.findByRole("dialog", { name: "Before payment" });
    const pin = within(check).getByLabelText("Pharmacist PIN");
    expect(document.activeElement).toBe(pin);
    await waitFor(() => expect((within(check).getByLabelText("Pharmacist") as HTMLSelectElement).value).toBe("m1"));
    // Too short: Enter stays on the check step.
    fireEvent.change(pin, { target: { value: "12" } });
    fireEvent.keyDown(pin, { key: "Enter" });
    expect(screen.queryByRole("dialog", { name: "Payment" })).toBeNull();
    fireEvent.change(pin, { target: { value: "1234" } });
    fireEvent.keyDown(pin, { key: "Enter" });
    expect(await screen.findByRole("dialog", { name: "Payment" })).toBeTruthy();
  });

  it("focuses the paper tick first when a prescription is still needed, and Enter moves on to the pharmacist", async () => {
    useCartStore.getState().clear();
    useCartStore.getState().add(product({ id: "t", name: "Tramal", controlled: "Schedule H", rxRequired: true, sellable: 9 }));
    useCartStore.getState().setCustomer({ id: "c1", name: "Bilal" });
    open({});
    const check = await screen.findByRole("dialog", { name: "Before payment" });
    const tick = within(check).getByLabelText("Paper prescription seen and returned to the customer");
    expect(document.activeElement).toBe(tick);
    fireEvent.keyDown(tick, { key: "Enter" });
    expect(document.activeElement).toBe(within(check).getByLabelText("Pharmacist"));
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    expect(document.activeElement).toBe(within(check).getByLabelText("Pharmacist PIN"));
  });
});
