// The customers screen, the editor, the payment dialog and the customer page.
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../shared/store";
import { useCartStore } from "../shared/cart/cartStore";
import { mount, product, signIn, stubCommands } from "../shared/testSupport";
import { CustomerEditor } from "./CustomerEditor";
import { CustomerPage } from "./CustomerPage";
import { CustomerPaymentDialog } from "./CustomerPaymentDialog";
import { CustomersScreen, owedTotal } from "./CustomersScreen";
import { customerInput, formFor, initialPaymentText, paymentAmount, paymentToast, toggleTag } from "./editor";
import { formatPaymentMethods, ledgerAmountText, ledgerLabel, owesText, recentItemLine } from "./page";
import { customer } from "./testSupport";
import type { CustomerDetail, LedgerEntry } from "./types";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.message]);

beforeEach(() => {
  useAppStore.setState({ ...initial, toasts: [] }, true);
  useCartStore.getState().clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("editor and payment rules", () => {
  it("fills the form from a customer, null texts as empty", () => {
    const c = customer({ phone: null, allergies: "Sulfa", tags: ["Senior"], creditAllowed: true, priceTier: "wholesale", notes: null });
    expect(formFor(c)).toEqual({ name: "Sara Malik", phone: "", allergies: "Sulfa", tags: ["Senior"], creditAllowed: true, priceTier: "wholesale", opening: "", notes: "" });
    expect(formFor("new")).toEqual({ name: "", phone: "", allergies: "", tags: [], creditAllowed: false, priceTier: "retail", opening: "", notes: "" });
  });

  it("a tag chip appends or removes", () => {
    expect(toggleTag(["Senior"], "Clinic")).toEqual(["Senior", "Clinic"]);
    expect(toggleTag(["Senior", "Clinic"], "Senior")).toEqual(["Clinic"]);
  });

  it.each([
    ["", null],
    ["1,500", 150000],
    ["abc", null],
    ["0", 0],
  ])("a new customer's opening balance %j is sent as %j", (opening, want) => {
    const input = customerInput({ ...formFor("new"), name: "Ali", opening }, null);
    expect(input.openingBalance).toBe(want);
    expect(input.id).toBeNull();
  });

  it("an edit sends the id, empty texts as null and never an opening balance", () => {
    const c = customer();
    const input = customerInput({ ...formFor(c), phone: "  ", notes: "", opening: "500" }, c);
    expect(input).toEqual({ id: "c1", name: "Sara Malik", phone: null, allergies: null, tags: [], creditAllowed: false, priceTier: "retail", notes: null, openingBalance: null });
  });

  it.each([
    [40000, "400"],
    [15050, "150.5"],
    [12345, "123.45"],
    [0, "0"],
    [-2500, "0"],
  ])("the payment for a balance of %d starts at %j", (balance, text) => {
    expect(initialPaymentText(balance)).toBe(text);
  });

  it.each([
    ["", null],
    ["0", null],
    ["0.00", null],
    ["abc", null],
    ["150.5", 15050],
    ["-5", -500],
  ])("payment text %j sends %j", (text, want) => {
    expect(paymentAmount(text)).toBe(want);
  });

  it("the payment toast gives the amount and the new balance", () => {
    expect(paymentToast(25000, "Ali", 15000)).toBe("Rs 250 received from Ali. Balance Rs 150.");
    expect(paymentToast(5000, "Ali", -5000)).toBe("Rs 50 received from Ali. Balance \u2212 Rs 50.");
  });

  it("the owed total counts debts only", () => {
    expect(owedTotal([customer({ balance: 40000 }), customer({ balance: -500 }), customer({ balance: 100 })])).toBe(40100);
  });
});

describe("customer page rules", () => {
  it.each([
    [40000, "Rs 400", true],
    [-2500, "In credit Rs 25", false],
    [0, "Nothing", false],
  ])("owes %d", (balance, text, danger) => {
    expect(owesText(balance)).toEqual({ text, danger });
  });

  it.each([
    ["sale", "Bought on account"],
    ["payment", "Payment"],
    ["return", "Return credited"],
    ["opening", "Opening balance"],
    ["adjustment", "Adjustment"],
    ["writeoff", "writeoff"],
  ])("ledger kind %s", (kind, label) => {
    expect(ledgerLabel(kind)).toBe(label);
  });

  it.each([
    ["cash, account", "Cash + On account"],
    ["wallet", "JazzCash / Easypaisa"],
    ["", ""],
    [" bank ,, voucher", "Bank transfer + voucher"],
  ])("methods %j", (text, want) => {
    expect(formatPaymentMethods(text)).toBe(want);
  });

  it("money in shows with a minus sign, money owed as it is", () => {
    expect(ledgerAmountText(-25000)).toBe("\u2212 Rs 250");
    expect(ledgerAmountText(2500)).toBe("Rs 25");
  });

  it("a usual product shows its times count only above 1", () => {
    const item = { productId: "p1", name: "Panadol 500mg", generic: "Paracetamol", lastBought: "2026-03-04T09:00:00.000Z", unitName: "Strip", times: 1 };
    expect(recentItemLine(item)).toBe("Paracetamol · last bought 4 Mar");
    expect(recentItemLine({ ...item, times: 3, generic: null })).toBe("last bought 4 Mar · 3 times");
  });
});

describe("CustomersScreen", () => {
  const debtor = customer({ id: "c2", name: "Ali Raza", balance: 40000, allergies: "Penicillin", refillDue: true, priceTier: "wholesale", tags: ["Senior"] });

  it("searches once after typing stops and keeps the text when the filter changes", async () => {
    signIn({ sell: "allow" });
    const calls = stubCommands({ list_customers: () => [debtor, customer()] });
    mount(<CustomersScreen />);
    await screen.findByText("Ali Raza");
    expect(screen.getByText("2 customers · Rs 400 owed on credit")).toBeTruthy();
    const row = screen.getByText("Ali Raza").closest("tr")!;
    expect(within(row).getByText("Allergy: Penicillin")).toBeTruthy();
    expect(within(row).getByText("Refill due")).toBeTruthy();
    expect(within(row).getByText("Wholesale")).toBeTruthy();
    expect(within(row).getByText("Senior")).toBeTruthy();
    expect(within(screen.getByText("Sara Malik").closest("tr")!).getByText("—")).toBeTruthy();

    const box = screen.getByPlaceholderText("Name or phone");
    for (const t of ["a", "al", "ali"]) fireEvent.change(box, { target: { value: t } });
    await waitFor(() => expect(calls.filter((c) => c.name === "list_customers").map((c) => c.body)).toEqual([{ filter: "all", q: "" }, { filter: "all", q: "ali" }]));
    fireEvent.click(screen.getByRole("radio", { name: "Refill due" }));
    await waitFor(() => expect(calls.at(-1)?.body).toEqual({ filter: "refill", q: "ali" }));
    fireEvent.click(row);
    expect(useAppStore.getState().route).toEqual({ name: "customer", params: { id: "c2" } });
  });

  it("opens on the route's filter and shows the empty states", async () => {
    signIn({ sell: "allow" });
    useAppStore.setState({ route: { name: "customers", params: { filter: "balance" } } });
    const calls = stubCommands({ list_customers: () => [] });
    mount(<CustomersScreen />);
    await screen.findByText("No customers match");
    expect(screen.getByRole("radio", { name: "Owes money" }).getAttribute("aria-checked")).toBe("true");
    expect(calls[0].body).toEqual({ filter: "balance", q: "" });
    fireEvent.click(screen.getByRole("radio", { name: "All" }));
    await screen.findByText("No customers yet");
  });

  it("saving a new customer from the route's new parameter opens its page", async () => {
    signIn({ sell: "allow" });
    useAppStore.setState({ route: { name: "customers", params: { new: "1" } } });
    stubCommands({ list_customers: () => [], save_customer: (b) => customer({ id: "c7", name: String((b.input as { name: string }).name).trim() }) });
    mount(<CustomersScreen />);
    fireEvent.change(screen.getByLabelText("Full name"), { target: { value: " Nadia " } });
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect(useAppStore.getState().route).toEqual({ name: "customer", params: { id: "c7" } }));
    expect(toasts()).toEqual([["ok", "Nadia added."]]);
  });

  it("asking for a new customer again while the screen is open opens the editor again", async () => {
    signIn({ sell: "allow" });
    useAppStore.setState({ route: { name: "customers", params: { new: "1" } } });
    stubCommands({ list_customers: () => [] });
    mount(<CustomersScreen />);
    fireEvent.click(screen.getByText("Cancel"));
    expect(screen.queryByLabelText("Full name")).toBeNull();
    act(() => useAppStore.getState().go("customers", { new: "1" }));
    expect(screen.getByLabelText("Full name")).toBeTruthy();
  });
});

describe("CustomerEditor", () => {
  it("without the customers permission: no credit, no wholesale, no opening balance", async () => {
    signIn({ sell: "allow" });
    let sent: Record<string, unknown> = {};
    stubCommands({ save_customer: (b) => ((sent = b.input as Record<string, unknown>), customer()) });
    mount(<CustomerEditor customer="new" onClose={() => {}} />);
    expect((screen.getByRole("switch") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("A manager can turn this on")).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: "Wholesale" }));
    expect(screen.getByRole("radio", { name: "Retail" }).getAttribute("aria-checked")).toBe("true");
    expect(screen.queryByText("Already owes (opening balance)")).toBeNull();
    const save = screen.getByText("Save").closest("button")!;
    fireEvent.change(screen.getByLabelText("Full name"), { target: { value: "   " } });
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Full name"), { target: { value: "Ali" } });
    fireEvent.click(screen.getByRole("button", { name: "Diabetic" }));
    fireEvent.click(screen.getByRole("button", { name: "Senior" }));
    fireEvent.click(save);
    await waitFor(() => expect(sent.name).toBe("Ali"));
    expect([sent.tags, sent.priceTier, sent.creditAllowed, sent.openingBalance]).toEqual([["Diabetic", "Senior"], "retail", false, null]);
  });

  it("a manager edits: credit, wholesale, the balance line and the saved toast", async () => {
    signIn({ sell: "allow", customers: "allow" });
    let sent: Record<string, unknown> = {};
    stubCommands({ save_customer: (b) => ((sent = b.input as Record<string, unknown>), customer()) });
    const saved: string[] = [];
    mount(<CustomerEditor customer={customer({ balance: 40000 })} onClose={() => {}} onSaved={(c) => saved.push(c.id)} />);
    expect(screen.getByText("Edit Sara Malik")).toBeTruthy();
    expect(screen.getByText("Current balance Rs 400. Balances change only through sales, returns and payments.")).toBeTruthy();
    expect(screen.queryByText("Already owes (opening balance)")).toBeNull();
    fireEvent.click(screen.getByRole("switch"));
    fireEvent.click(screen.getByRole("radio", { name: "Wholesale" }));
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect(saved).toEqual(["c1"]));
    expect([sent.id, sent.creditAllowed, sent.priceTier, sent.phone, sent.openingBalance]).toEqual(["c1", true, "wholesale", "0300 1234567", null]);
    expect(toasts()).toEqual([["ok", "Customer saved."]]);
  });

  it("a manager adding a customer may give an opening balance; a refusal keeps the form", async () => {
    signIn({ sell: "allow", customers: "allow" });
    const calls = stubCommands({
      save_customer: () => {
        throw { code: "invalid", message: "0300 1234567 already belongs to Sara Malik." };
      },
    });
    mount(<CustomerEditor customer="new" onClose={() => {}} />);
    fireEvent.change(screen.getByLabelText("Full name"), { target: { value: "Ali" } });
    fireEvent.change(screen.getByLabelText("Already owes (opening balance)"), { target: { value: "1,250.50" } });
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect(toasts()).toEqual([["err", "0300 1234567 already belongs to Sara Malik."]]));
    expect((calls[0].body.input as { openingBalance: number }).openingBalance).toBe(125050);
    expect((screen.getByLabelText("Full name") as HTMLInputElement).value).toBe("Ali");
  });
});

describe("CustomerPaymentDialog", () => {
  it("starts at what is owed, sends paisa with the method and note, and keeps the method", async () => {
    signIn({ sell: "allow" });
    const calls = stubCommands({ receive_customer_payment: () => 15000 });
    const c = customer({ name: "Ali", balance: 40000 });
    const next = customer({ id: "c2", name: "Bilal", balance: 15050 });
    function Owner() {
      const [who, setWho] = useState<typeof c | null>(c);
      return (
        <>
          <button onClick={() => setWho(next)}>next</button>
          <CustomerPaymentDialog customer={who} onClose={() => setWho(null)} />
        </>
      );
    }
    mount(<Owner />);
    expect(screen.getByText("Ali owes Rs 400")).toBeTruthy();
    const amount = screen.getByLabelText("Amount") as HTMLInputElement;
    expect(amount.value).toBe("400");
    const save = screen.getByText("Save payment").closest("button")!;
    fireEvent.change(amount, { target: { value: "0" } });
    expect(save.disabled).toBe(true);
    fireEvent.change(amount, { target: { value: "250" } });
    fireEvent.click(screen.getByRole("radio", { name: "Bank transfer" }));
    fireEvent.change(screen.getByLabelText("Note"), { target: { value: "ref 123" } });
    fireEvent.click(save);
    await waitFor(() => expect(toasts()).toEqual([["ok", "Rs 250 received from Ali. Balance Rs 150."]]));
    expect(calls[0].body).toEqual({ customerId: "c1", amount: 25000, method: "bank", note: "ref 123" });

    // Opened again for the next customer: amount and note start afresh, the method stays.
    fireEvent.click(screen.getByText("next"));
    expect((screen.getByLabelText("Amount") as HTMLInputElement).value).toBe("150.5");
    expect((screen.getByLabelText("Note") as HTMLInputElement).value).toBe("");
    expect(screen.getByRole("radio", { name: "Bank transfer" }).getAttribute("aria-checked")).toBe("true");
  });
});

describe("CustomerPage", () => {
  const entry = (id: string, kind: string, amount: number, balance: number): LedgerEntry => ({ id, createdAt: "2026-03-01T10:00:00.000Z", kind, amount, note: null, balance, userName: null });
  const detail = (over: Partial<CustomerDetail> = {}): CustomerDetail => ({ customer: customer(), ledger: [], recentItems: [], sales: [], ...over });

  it("a customer in credit shows In credit and no Receive payment; the account tab names the kinds", async () => {
    signIn({ sell: "allow" });
    stubCommands({
      get_customer: () => detail({ customer: customer({ balance: -2500 }), ledger: [entry("e2", "adjustment", -1000, -2500), entry("e1", "writeoff", -1500, -1500)] }),
      list_prescriptions: () => [],
    });
    mount(<CustomerPage id="c1" />);
    await screen.findByText("In credit Rs 25");
    expect(screen.queryByText("Receive payment")).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: /Account/ }));
    expect(screen.getByText("Adjustment")).toBeTruthy();
    expect(screen.getByText("writeoff")).toBeTruthy();
    expect(screen.getByText("\u2212 Rs 10")).toBeTruthy();
  });

  it("Start sale empties a cart of another customer and keeps this customer's", async () => {
    signIn({ sell: "allow" });
    stubCommands({ get_customer: () => detail(), list_prescriptions: () => [] });
    const cart = useCartStore.getState();
    for (const [owner, kept] of [[{ id: "c9", name: "Other" }, 0], [null, 0], [{ id: "c1", name: "Sara Malik" }, 2]] as const) {
      cart.clear();
      cart.add(product({ id: "pa" }), "Tablet", 1);
      cart.add(product({ id: "pb" }), "Tablet", 1);
      cart.setCustomer(owner);
      const view = mount(<CustomerPage id="c1" />);
      fireEvent.click(await screen.findByText("Start sale"));
      expect(useCartStore.getState().lines.length).toBe(kept);
      expect(useCartStore.getState().customer?.id).toBe("c1");
      expect(useAppStore.getState().route.name).toBe("pos");
      view.unmount();
    }
  });

  it("Add on a usual product adds one of the default unit only when in stock", async () => {
    signIn({ sell: "allow" });
    const items = [{ productId: "p1", name: "Panadol 500mg", generic: null, lastBought: "2026-03-04T09:00:00.000Z", unitName: "Strip", times: 3 }];
    for (const [sellable, lines] of [[34, 1], [0, 0]] as const) {
      useCartStore.getState().clear();
      stubCommands({
        get_customer: () => detail({ recentItems: items }),
        list_prescriptions: () => [],
        get_product: () => ({ product: product({ sellable }), allBatches: [], movements: [], purchases: [], dailySales: [] }),
      });
      const view = mount(<CustomerPage id="c1" />);
      fireEvent.click(await screen.findByText("Add"));
      await waitFor(() => expect(useAppStore.getState().route.name).toBe("pos"));
      const cart = useCartStore.getState();
      expect(cart.lines.map((l) => [l.unitName, l.qty])).toEqual(lines ? [["Strip", 1]] : []);
      expect(cart.customer?.id).toBe("c1");
      view.unmount();
      useAppStore.setState({ route: { name: "customer", params: { id: "c1" } } });
    }
  });

  it("a failed Add leaves the cart alone", async () => {
    signIn({ sell: "allow" });
    const items = [{ productId: "p1", name: "Panadol 500mg", generic: null, lastBought: "2026-03-04T09:00:00.000Z", unitName: "Strip", times: 1 }];
    useCartStore.getState().setCustomer({ id: "c9", name: "Other" });
    stubCommands({
      get_customer: () => detail({ recentItems: items }),
      list_prescriptions: () => [],
      get_product: () => {
        throw { code: "invalid", message: "Product not found." };
      },
    });
    mount(<CustomerPage id="c1" />);
    fireEvent.click(await screen.findByText("Add"));
    await waitFor(() => expect(toasts()).toEqual([["err", "Product not found."]]));
    expect(useCartStore.getState().customer?.id).toBe("c9");
  });

  it("shows the load error with Try again", async () => {
    signIn({ sell: "allow" });
    stubCommands({
      get_customer: () => {
        throw { code: "invalid", message: "This customer no longer exists." };
      },
      list_prescriptions: () => [],
    });
    mount(<CustomerPage id="c1" />);
    await screen.findByText("This customer no longer exists.");
    expect(screen.getByText("Try again")).toBeTruthy();
    await act(async () => {});
  });
});
