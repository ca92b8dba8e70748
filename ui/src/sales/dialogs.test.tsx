// The discount and prescription dialogs against the cart store and a stand-in for the program.
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount, product, signIn, stubCommands } from "../shared/testSupport";
import { useAppStore } from "../shared/store";
import { AttachPrescriptionDialog } from "./AttachPrescriptionDialog";
import { useCartStore } from "../shared/cart/cartStore";
import { DiscountDialog } from "./DiscountDialog";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => t.message);

beforeEach(() => {
  useAppStore.setState({ ...initial }, true);
  useCartStore.getState().clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function openDiscount(onClose = vi.fn()) {
  signIn({ sell: "allow", discount_over_limit: "approval" });
  stubCommands({});
  mount(<DiscountDialog open onClose={onClose} limit={5} reason="Staff" onReason={() => {}} />);
  return { dialog: screen.getByRole("dialog", { name: "Discount" }), onClose };
}

describe("discount dialog", () => {
  it("refuses a line discount above the product's maximum and keeps the line's discount", () => {
    act(() => {
      useCartStore.getState().add(product({ id: "a", maxDiscountPct: 10 }));
      useCartStore.getState().update(0, { discountPct: 4 });
    });
    const { dialog, onClose } = openDiscount();
    fireEvent.click(within(dialog).getByRole("radio", { name: "Selected line" }));
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Discount" }), { target: { value: "12" } });
    expect(within(dialog).getByText(/Above your 5% limit. A manager's PIN will be asked at payment./)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Apply discount" }));
    expect(toasts()).toContain("The most discount allowed on Panadol 500mg is 10%.");
    expect(useCartStore.getState().lines[0].discountPct).toBe(4);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("turns rupees on the selected line into its percent", () => {
    act(() => void useCartStore.getState().add(product({ id: "a", units: [{ id: "u", name: "Box", factor: 1, price: 3_000 }], defaultUnit: "Box" })));
    const { dialog } = openDiscount();
    fireEvent.click(within(dialog).getByRole("radio", { name: "Selected line" }));
    fireEvent.click(within(dialog).getByRole("radio", { name: "Rupees" }));
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Discount" }), { target: { value: "10" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Apply discount" }));
    expect(useCartStore.getState().lines[0].discountPct).toBe(33.33);
    expect(toasts()).toContain("Discount added.");
  });

  it("opens on the stored bill discount, and an emptied field removes it", () => {
    act(() => {
      useCartStore.getState().add(product({ id: "a" }));
      useCartStore.getState().setBillDiscount({ kind: "amt", value: 5_000, reason: "Staff" });
    });
    const { dialog, onClose } = openDiscount();
    const field = within(dialog).getByRole("textbox", { name: "Discount" }) as HTMLInputElement;
    expect(field.value).toBe("50");
    expect(within(dialog).getByRole("radio", { name: "Rupees" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(useCartStore.getState().billDiscount).toBeNull();
    expect(toasts()).toContain("Discount removed.");
    expect(onClose).toHaveBeenCalled();
  });
});

describe("prescription dialog", () => {
  const rx = { id: "rx1", number: "RX-C1-0004", customerId: "c9", customerName: "Bilal", doctorName: "Dr Amna", dateWritten: "2025-03-01", lines: [{ name: "Amoxil" }], refillDue: true };

  it("attaches a saved prescription and its customer to a walk-in cart", async () => {
    signIn({ sell: "allow" });
    const calls = stubCommands({
      list_prescriptions: () => [rx],
      get_customer: () => ({ customer: { id: "c9", name: "Bilal", phone: null, balance: 0, allergies: null, tags: [], creditAllowed: false, priceTier: "retail" } }),
    });
    const onClose = vi.fn();
    mount(<AttachPrescriptionDialog open onClose={onClose} />);
    const item = await screen.findByRole("button", { name: /RX-C1-0004 · Bilal/ });
    expect(item.textContent).toMatch(/Dr Amna · 1 Mar 2025 · AmoxilRefill due/);
    expect(calls.find((c) => c.name === "list_prescriptions")?.body).toEqual({ filter: "active", q: null, customerId: null });
    await act(async () => void fireEvent.click(item));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const s = useCartStore.getState();
    expect(s.customer?.name).toBe("Bilal");
    expect(s.rx).toEqual({ id: "rx1", number: "RX-C1-0004", doctorName: "Dr Amna" });
    expect(toasts()).toContain("RX-C1-0004 attached.");
  });

  it("records the paper prescription with today's date", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 2, 5, 11, 0));
    signIn({ sell: "allow" });
    stubCommands({ list_prescriptions: () => [] });
    mount(<AttachPrescriptionDialog open onClose={() => {}} />);
    await screen.findByText("No saved prescriptions.");
    fireEvent.click(screen.getByRole("button", { name: /Paper prescription seen and returned to the customer/ }));
    expect(useCartStore.getState().rxNote).toBe("Paper prescription seen 2025-03-05");
  });
});
