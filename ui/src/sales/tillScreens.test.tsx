// The till's dialogs and screens against a stand-in command channel: what
// they send, and what they show after each write.
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../shared/store";
import { setKeyForTests } from "../shared/channel";
import { QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { queryClient } from "../shared/queryClient";
import { signIn, stubCommands, type Call } from "../shared/testSupport";
import { SettingsScreen } from "../shared/settings/SettingsScreen";
import { receiptSettings, sellingSettings } from "./PrinterSettings";
import { DrawerExpenseForm, ExpensesScreen } from "./ExpensesScreen";
import { UserMenu } from "../shared/frame/UserMenu";
import { LabelsDialog } from "./LabelsDialog";
import { product } from "../shared/testSupport";
import { LABEL_PAGE_RULE, PrintPortal, PRINT_DELAY_MS } from "./PrintPortal";
import { adoptedStyleSheetTexts } from "../shared/cssom";
import { ReturnDialog } from "./ReturnDialog";
import { SalesHistoryScreen } from "./SalesHistoryScreen";
import { EndShiftDialog, StartShiftDialog } from "./ShiftDialogs";
import { saleDetail, saleLine } from "./testBills";
import type { Expense } from "./expenses";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.message]);
const sent = (calls: Call[], name: string) => calls.filter((c) => c.name === name).map((c) => c.body);
const type = (el: HTMLElement, value: string) => fireEvent.change(el, { target: { value } });

// The app's own cache, so that the screens' invalidateAll reaches it.
const mount = (node: ReactNode) => render(<QueryClientProvider client={queryClient}>{node}</QueryClientProvider>);

beforeEach(() => {
  useAppStore.setState({ ...initial, toasts: [] }, true);
  queryClient.clear();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  setKeyForTests(null);
});

describe("return dialog", () => {
  const bill = saleDetail({
    customerId: null,
    total: 5000,
    lines: [
      saleLine({ id: "l1", name: "Panadol", qty: 2, unitFactor: 10, total: 3600, returnedBase: 5 }),
      saleLine({ id: "l2", name: "Brufen", strength: null, unitName: "Piece", unitFactor: 1, baseUnit: "Piece", qty: 1, total: 1400, returnedBase: 1 }),
    ],
  });

  it("looks the typed number up in capitals and caps each quantity at what is left", async () => {
    signIn({ refund: "allow" });
    const calls = stubCommands({
      get_sale: (b) => {
        if (b.id !== "C1-00042") throw { code: "invalid", message: "This bill no longer exists." };
        return bill;
      },
      create_return_cmd: () => ({ returnNo: "C1-R0007", total: 2700 }),
    });
    const onClose = vi.fn();
    mount(<ReturnDialog open onClose={onClose} />);
    type(screen.getByLabelText("Bill number"), "c1-00042");
    expect((screen.getByLabelText("Bill number") as HTMLInputElement).value).toBe("C1-00042");
    await screen.findByText("C1-00042 · 10 Mar 2025");
    expect(sent(calls, "get_sale")).toEqual([{ id: "C1-00042" }]);
    // Brufen came back already; Panadol has 15 of 20 tablets left.
    expect(screen.getByText("Fully returned")).toBeTruthy();
    expect(screen.queryByLabelText("Return quantity for Brufen")).toBeNull();
    const refund = screen.getByRole("button", { name: /^Refund/ }) as HTMLButtonElement;
    expect(refund.disabled).toBe(true);
    type(screen.getByLabelText("Return quantity for Panadol"), "4x0");
    expect((screen.getByLabelText("Return quantity for Panadol") as HTMLInputElement).value).toBe("40");
    // 40 typed, 15 sent: 3600 × 15 / 20 = 2700.
    expect(refund.textContent).toBe("Refund Rs 27");
    // A walk-in bill offers cash and the original payment only.
    const to = within(screen.getByRole("radiogroup", { name: "Refund to" }));
    expect(to.getAllByRole("radio").map((r) => r.textContent)).toEqual(["Cash", "Original payment"]);
    fireEvent.click(to.getByText("Original payment"));
    fireEvent.change(screen.getByLabelText("Reason"), { target: { value: "Damaged / defective" } });
    fireEvent.click(refund);
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(sent(calls, "create_return_cmd")).toEqual([
      { input: { saleId: "s1", lines: [{ saleLineId: "l1", qtyBase: 15 }], reason: "Damaged / defective", refundMethod: "original", approval: null } },
    ]);
    expect(toasts()).toContainEqual(["ok", "Refund C1-R0007: Rs 27 to the original payment. Stock is back in its batches."]);
  });

  it("asks for a manager and sends the return again with the approval", async () => {
    signIn({ refund: "approval" });
    let tries = 0;
    const calls = stubCommands({
      get_sale: () => saleDetail({ customerId: "c1", customerName: "Bilal" }),
      create_return_cmd: (b) => {
        tries++;
        if (!(b.input as { approval: unknown }).approval) throw { code: "approval_required", message: "A manager's PIN is needed to refund a sale." };
        return { returnNo: "C1-R0008", total: 1800 };
      },
    });
    const onClose = vi.fn();
    mount(<ReturnDialog open invoice="C1-00042" onClose={onClose} />);
    await screen.findByText("Bilal · Rs 36 · cash");
    fireEvent.click(within(screen.getByRole("radiogroup", { name: "Refund to" })).getByText("Customer account"));
    fireEvent.click(screen.getByRole("button", { name: "All 20" }));
    fireEvent.click(screen.getByRole("button", { name: "Refund Rs 36" }));
    await waitFor(() => expect(useAppStore.getState().approval?.message).toBe("A manager's PIN is needed to refund a sale."));
    expect(useAppStore.getState().approval?.permission).toBe("refund");
    await act(async () => useAppStore.getState().approval!.resolve({ userId: "m1", pin: "4321" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(tries).toBe(2);
    const second = sent(calls, "create_return_cmd")[1].input as Record<string, unknown>;
    expect([second.approval, second.refundMethod]).toEqual([{ userId: "m1", pin: "4321" }, "credit"]);
    expect(toasts()).toContainEqual(["ok", "Refund C1-R0008: Rs 18 credited to the customer. Stock is back in its batches."]);
  });

  it("a refused return keeps the dialog and its entries; an unknown bill says so", async () => {
    signIn({ refund: "allow" });
    stubCommands({
      get_sale: (b) => {
        if (b.id === "C1-00042") return saleDetail();
        throw { code: "invalid", message: "This bill no longer exists." };
      },
      create_return_cmd: () => {
        throw { code: "invalid", message: "STOCK:Only 3 of 20 can still be returned." };
      },
    });
    const onClose = vi.fn();
    mount(<ReturnDialog open invoice="C1-00042" onClose={onClose} />);
    type(await screen.findByLabelText("Return quantity for Panadol"), "3");
    fireEvent.click(screen.getByRole("button", { name: /^Refund/ }));
    await waitFor(() => expect(toasts()).toContainEqual(["err", "Only 3 of 20 can still be returned."]));
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByLabelText("Return quantity for Panadol") as HTMLInputElement).value).toBe("3");
    type(screen.getByLabelText("Bill number"), "C1-99999");
    await screen.findByText("No bill C1-99999");
    expect(screen.getByText("Check the number printed on the receipt.")).toBeTruthy();
  });
});

describe("shift dialogs", () => {
  const summary = { id: "sh1", userName: "Sana", openedAt: "2025-03-10T04:05:00.000Z", bills: 1, openingCash: 500000, cashSales: 120000, cashRefunds: 20000, cashOther: -5000, expectedCash: 595000, otherPayments: 30000, lastClosingCount: null };

  it("the end-shift dialog shows the figures, the difference, and closes, backs up and locks", async () => {
    signIn({ sell: "allow" });
    useAppStore.setState((s) => ({ session: { ...s.session!, shiftId: "sh1" } }));
    const calls = stubCommands({
      current_shift: () => summary,
      close_shift: () => ({ ...summary, expectedCash: 595000 }),
      backup_now: () => {
        throw { code: "io", message: "File error: disk full" };
      },
      logout: () => null,
    });
    mount(<EndShiftDialog />);
    act(() => void window.dispatchEvent(new CustomEvent("tillane:close-shift")));
    await screen.findByText("Rs 5,950");
    expect(screen.getByText("− Rs 200")).toBeTruthy();
    const close = screen.getByRole("button", { name: "Close shift & lock" }) as HTMLButtonElement;
    expect(close.disabled).toBe(true);
    const counted = screen.getByLabelText("Cash counted");
    type(counted, "5950");
    expect(screen.queryByText(/Short by|Over by/)).toBeNull();
    type(counted, "5850");
    expect(screen.getByText("Short by Rs 100. Add a note if you know why. The difference is saved with the shift.")).toBeTruthy();
    type(counted, "5,960.50");
    expect(screen.getByText(/^Over by Rs 10.50\./)).toBeTruthy();
    fireEvent.click(close);
    await waitFor(() => expect(useAppStore.getState().session).toBeNull());
    expect(sent(calls, "close_shift")).toEqual([{ countedCash: 596050, notes: null }]);
    expect(calls.map((c) => c.name).slice(-3)).toEqual(["close_shift", "backup_now", "logout"]);
    expect(toasts()).toContainEqual(["ok", "Shift closed. Expected Rs 5,950, counted Rs 5,960.50."]);
  });

  it("a refused close keeps the dialog open with its entries", async () => {
    signIn({ sell: "allow" });
    stubCommands({
      current_shift: () => summary,
      close_shift: () => {
        throw { code: "invalid", message: "This shift was already closed." };
      },
    });
    mount(<EndShiftDialog />);
    act(() => void window.dispatchEvent(new CustomEvent("tillane:close-shift")));
    await screen.findByText("Rs 5,950");
    type(screen.getByLabelText("Cash counted"), "100");
    type(screen.getByLabelText("Note"), "late count");
    fireEvent.click(screen.getByRole("button", { name: "Close shift & lock" }));
    await waitFor(() => expect(toasts()).toContainEqual(["err", "This shift was already closed."]));
    expect((screen.getByLabelText("Note") as HTMLInputElement).value).toBe("late count");
    expect(useAppStore.getState().session).not.toBeNull();
  });

  it.each([
    ["", 0],
    ["Rs 1,500", 150000],
    ["abc", 0],
  ])("start selling with %j opens the shift with %i", async (text, paisa) => {
    signIn({ sell: "allow" });
    const calls = stubCommands({
      last_closing_cash: () => null,
      open_shift: () => ({ ...useAppStore.getState().session!, shiftId: "sh9" }),
    });
    mount(<StartShiftDialog />);
    await screen.findByText("Enter 0 if the drawer is empty");
    type(screen.getByLabelText("Opening cash"), text);
    fireEvent.click(screen.getByRole("button", { name: "Start selling" }));
    await waitFor(() => expect(useAppStore.getState().session?.shiftId).toBe("sh9"));
    expect(sent(calls, "open_shift")).toEqual([{ openingCash: paisa }]);
    expect(screen.queryByText("Start shift")).toBeNull();
  });

  it("Enter in the opening cash starts selling", async () => {
    signIn({ sell: "allow" });
    const calls = stubCommands({
      last_closing_cash: () => null,
      open_shift: () => ({ ...useAppStore.getState().session!, shiftId: "sh9" }),
    });
    mount(<StartShiftDialog />);
    await screen.findByText("Enter 0 if the drawer is empty");
    const field = screen.getByLabelText("Opening cash");
    expect(document.activeElement).toBe(field);
    type(field, "2000");
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(useAppStore.getState().session?.shiftId).toBe("sh9"));
    expect(sent(calls, "open_shift")).toEqual([{ openingCash: 200000 }]);
  });

  it("the last count fills the field; staff who may not sell are never asked", async () => {
    signIn({ sell: "allow" }, "Manager");
    stubCommands({ last_closing_cash: () => 425050 });
    mount(<StartShiftDialog />);
    await screen.findByText("Last closing count was Rs 4,250.50");
    expect((screen.getByLabelText("Opening cash") as HTMLInputElement).value).toBe("4250.50");
    fireEvent.click(screen.getByRole("button", { name: "I'm not at the counter" }));
    await waitFor(() => expect(screen.queryByText("Start shift")).toBeNull());
    cleanup();
    signIn({ sell: "deny" });
    const calls = stubCommands({ last_closing_cash: () => 0 });
    mount(<StartShiftDialog />);
    await act(async () => {});
    expect(screen.queryByText("Start shift")).toBeNull();
    expect(calls).toEqual([]);
  });
});

describe("sales history", () => {
  const row = (id: string, over: Record<string, unknown> = {}) => ({
    id, invoiceNo: "C1-000" + id, createdAt: new Date().toISOString(), customerId: null, customerName: null, items: 2, total: 3600, methods: "cash, card", userName: "Sana", returned: 0, ...over,
  });

  it("opens the bill of the route at once, searches, and reads the bill again after a return", async () => {
    signIn({ sell: "allow", refund: "allow" });
    let returned = 0;
    const calls = stubCommands({
      list_sales: (b) => {
        const q = (b.filter as { q: string }).q;
        const rows = q === "" ? [row("41"), row("42", { methods: "account", returned })] : [row("42", { methods: "account", returned })];
        return { rows, count: rows.length, total: rows.length * 3600 };
      },
      get_sale: () => saleDetail({ id: "42", returnsTotal: returned, approvedBy: "Imran" }),
      get_settings: () => ({ "business.name": "Shifa" }),
      create_return_cmd: () => {
        returned = 1800;
        return { returnNo: "C1-R0001", total: 1800 };
      },
    });
    mount(<SalesHistoryScreen open="42" />);
    const drawer = await screen.findByRole("dialog", { name: "C1-00042" });
    expect(sent(calls, "get_sale")[0]).toEqual({ id: "42" });
    expect(within(drawer).getByText("Imran")).toBeTruthy();
    await waitFor(() => expect(within(drawer).getByRole("region", { name: "Receipt" }).textContent).toContain("SHIFA"));
    fireEvent.click(within(drawer).getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await screen.findByText("C1-00041");
    expect(screen.getByText("2 bills · Rs 72")).toBeTruthy();
    expect(screen.getByText("Cash + Card")).toBeTruthy();
    type(screen.getByLabelText("Search bills"), "42");
    await waitFor(() => expect(screen.queryByText("C1-00041")).toBeNull());
    expect(sent(calls, "list_sales").at(-1)).toMatchObject({ filter: { q: "42" } });
    fireEvent.click(screen.getByText("C1-00042"));
    const again = await screen.findByRole("dialog", { name: "C1-00042" });
    fireEvent.click(within(again).getByRole("button", { name: "Return items" }));
    const dialog = await screen.findByRole("dialog", { name: "Return items" });
    type(await within(dialog).findByLabelText("Return quantity for Panadol"), "10");
    fireEvent.click(within(dialog).getByRole("button", { name: "Refund Rs 18" }));
    // The list row and the open bill show the return.
    await screen.findByText("Returned Rs 18");
    await screen.findByText("Refunded Rs 18");
    expect(screen.getByText("1 bill · Rs 36")).toBeTruthy();
  });

  it("reprint without a printer warns and offers to set one up", async () => {
    signIn({ sell: "allow" });
    stubCommands({
      list_sales: () => ({ rows: [], count: 0, total: 0 }),
      get_sale: () => saleDetail(),
      get_settings: () => ({}),
      print_receipt: () => {
        throw { code: "invalid", message: "NO_PRINTER:No receipt printer is set up." };
      },
    });
    mount(<SalesHistoryScreen open="s1" />);
    const drawer = await screen.findByRole("dialog", { name: "C1-00042" });
    fireEvent.click(within(drawer).getByRole("button", { name: /Reprint/ }));
    await waitFor(() => expect(toasts()).toContainEqual(["warn", "No receipt printer is set up."]));
    const t = useAppStore.getState().toasts.find((x) => x.kind === "warn")!;
    expect(t.action?.label).toBe("Set up");
    act(() => t.action!.run());
    expect(useAppStore.getState().route).toEqual({ name: "settings", params: { section: "receipt" } });
    expect(screen.getByText("No bills in this period")).toBeTruthy();
  });
});

describe("expenses screen", () => {
  const month = () => new Date().toISOString().slice(0, 7);

  it("saves a new expense, shows it in the month, then edits and deletes it", async () => {
    signIn({ expenses: "allow" });
    let rows: Expense[] = [];
    const calls = stubCommands({
      list_expenses: () => rows,
      save_expense: (b) => {
        const input = b.input as Expense;
        const id = input.id ?? "e1";
        rows = [{ ...input, id, userName: "Sana" }];
        return id;
      },
      delete_expense: () => {
        rows = [];
        return null;
      },
    });
    mount(<ExpensesScreen startNew />);
    const form = await screen.findByRole("dialog", { name: "Add expense" });
    fireEvent.click(within(form).getByRole("button", { name: "Save expense" }));
    expect(toasts()).toContainEqual(["err", "Enter the amount."]);
    expect(sent(calls, "save_expense")).toEqual([]);
    type(within(form).getByLabelText("Amount"), "1,250");
    fireEvent.click(within(form).getByRole("button", { name: "Rent" }));
    fireEvent.click(within(form).getByRole("button", { name: "Save expense" }));
    // The description cell falls back to the category, beside its badge.
    expect((await screen.findAllByRole("cell", { name: "Rent" })).length).toBe(2);
    expect(sent(calls, "save_expense")[0]).toMatchObject({ input: { id: null, category: "Rent", description: null, amount: 125000, paidFrom: "bank" } });
    expect(sent(calls, "list_expenses").every((b) => b.month === month())).toBe(true);
    expect(screen.getAllByText("Rs 1,250").length).toBeGreaterThan(0);
    // Second write: the row opens for editing and its change shows.
    fireEvent.click(screen.getAllByRole("cell", { name: "Rent" })[0]);
    const edit = await screen.findByRole("dialog", { name: "Edit expense" });
    expect((within(edit).getByLabelText("Amount") as HTMLInputElement).value).toBe("1250");
    type(within(edit).getByLabelText("Description"), "Shop rent, March");
    fireEvent.click(within(edit).getByRole("button", { name: "Save expense" }));
    await screen.findByRole("cell", { name: "Shop rent, March" });
    expect(sent(calls, "save_expense")[1]).toMatchObject({ input: { id: "e1", description: "Shop rent, March" } });
    fireEvent.click(screen.getByRole("cell", { name: "Shop rent, March" }));
    fireEvent.click(within(await screen.findByRole("dialog", { name: "Edit expense" })).getByRole("button", { name: /Delete/ }));
    await screen.findByText("No expenses this month");
    expect(toasts()).toContainEqual(["ok", "Expense deleted. The deletion is recorded in the audit log."]);
  });

  it("moving a month back loads that month and never shows the other month's rows", async () => {
    signIn({ expenses: "allow" });
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 0, 15, 12, 0));
    const calls = stubCommands({
      list_expenses: (b) =>
        b.month === "2025-01" ? [{ id: "e1", date: "2025-01-03", category: "Rent", description: "January rent", amount: 2_000_000, paidFrom: "bank", userName: "Sana" }] : [],
    });
    mount(<ExpensesScreen />);
    await screen.findByText("January rent");
    expect(screen.getByRole("heading", { name: "Jan 2025" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Previous month" }));
    expect(screen.getByRole("heading", { name: "Dec 2024" })).toBeTruthy();
    expect(screen.queryByText("January rent")).toBeNull();
    await screen.findByText("No expenses this month");
    expect(sent(calls, "list_expenses").map((b) => b.month)).toEqual(["2025-01", "2024-12"]);
  });

  it("without the permission nothing is loaded and only cash expenses can be recorded", async () => {
    signIn({ sell: "allow", expenses: "deny" });
    const calls = stubCommands({ save_expense: () => "e9" });
    mount(<ExpensesScreen />);
    expect(screen.getByText("Expenses are hidden for your role")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add expense" }));
    const form = await screen.findByRole("dialog", { name: "Add expense" });
    const paid = within(within(form).getByRole("radiogroup", { name: "Paid from" }));
    expect(paid.getByRole("radio", { name: "Cash drawer" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(paid.getByRole("radio", { name: "Bank" }));
    expect(paid.getByRole("radio", { name: "Cash drawer" }).getAttribute("aria-checked")).toBe("true");
    expect(within(form).getByText("Taken out of the expected cash at shift close")).toBeTruthy();
    type(within(form).getByLabelText("Amount"), "300");
    fireEvent.click(within(form).getByRole("button", { name: "Save expense" }));
    await waitFor(() => expect(sent(calls, "save_expense")).toHaveLength(1));
    expect(sent(calls, "save_expense")[0]).toMatchObject({ input: { paidFrom: "cash", amount: 30000 } });
    expect(calls.some((c) => c.name === "list_expenses")).toBe(false);
  });

  it("a cashier records a cash expense from the user menu, on any screen", async () => {
    signIn({ sell: "allow", expenses: "deny" }, "Cashier");
    const calls = stubCommands({ save_expense: () => "e9" });
    mount(
      <>
        <UserMenu />
        <DrawerExpenseForm />
      </>,
    );
    expect(screen.queryByRole("dialog", { name: "Add expense" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Sana" }));
    fireEvent.click(await screen.findByRole("button", { name: /^Add expense/ }));
    const form = await screen.findByRole("dialog", { name: "Add expense" });
    const paid = within(within(form).getByRole("radiogroup", { name: "Paid from" }));
    expect(paid.getByRole("radio", { name: "Cash drawer" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(paid.getByRole("radio", { name: "Owner paid" }));
    expect(paid.getByRole("radio", { name: "Cash drawer" }).getAttribute("aria-checked")).toBe("true");
    type(within(form).getByLabelText("Amount"), "450");
    fireEvent.click(within(form).getByRole("button", { name: "Save expense" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Add expense" })).toBeNull());
    expect(sent(calls, "save_expense")).toMatchObject([{ input: { id: null, paidFrom: "cash", amount: 45000 } }]);
    expect(toasts()).toContainEqual(["ok", "Expense of Rs 450 saved."]);
  });
});

describe("printer and selling settings", () => {
  it("a test print uses the picked printer before saving; the drawer and saving use the frame", async () => {
    signIn({ settings: "allow" });
    let stored: Record<string, string> = { "printer.receipt": "", "receipt.width": "80", "receipt.show_batch": "1", "pos.cashier_discount_limit": "5" };
    const calls = stubCommands({
      get_settings: () => stored,
      setup_status: () => ({ initialized: true }),
      list_printers: () => ["EPSON-TM20", "XP-58"],
      test_print: () => null,
      open_cash_drawer: () => {
        throw { code: "invalid", message: "NO_PRINTER:No receipt printer is set up." };
      },
      update_settings: (b) => {
        stored = { ...stored, ...(b.values as Record<string, string>) };
        return null;
      },
    });
    mount(<SettingsScreen sections={[receiptSettings, sellingSettings]} section="receipt" />);
    const select = (await screen.findByLabelText("Printer")) as HTMLSelectElement;
    await screen.findByRole("option", { name: "XP-58" });
    expect([...select.options].map((o) => o.textContent)).toEqual(["Not set", "EPSON-TM20", "XP-58"]);
    expect((screen.getByRole("button", { name: /Test print/ }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(select, { target: { value: "XP-58" } });
    fireEvent.click(screen.getByRole("button", { name: /Test print/ }));
    await waitFor(() => expect(sent(calls, "test_print")).toEqual([{ printer: "XP-58" }]));
    fireEvent.click(screen.getByRole("button", { name: "Open drawer" }));
    await waitFor(() => expect(toasts()).toContainEqual(["err", "No receipt printer is set up."]));
    fireEvent.click(screen.getByRole("radio", { name: "58 mm" }));
    fireEvent.click(screen.getByRole("switch", { name: "Show batch" }));
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(toasts()).toContainEqual(["ok", "Settings saved."]));
    expect(sent(calls, "update_settings")).toEqual([{ values: { "printer.receipt": "XP-58", "receipt.width": "58", "receipt.show_batch": "0" } }]);
    // Read back: the saved values show once the frame reloads.
    await waitFor(() => expect(screen.queryByRole("button", { name: "Save changes" })).toBeNull());
    expect((screen.getByLabelText("Printer") as HTMLSelectElement).value).toBe("XP-58");
    expect(screen.getByRole("radio", { name: "58 mm" }).getAttribute("aria-checked")).toBe("true");
    expect(screen.getByRole("switch", { name: "Show batch" }).getAttribute("aria-checked")).toBe("false");
    // A second write after the first: the discount limit keeps digits and points.
    fireEvent.click(screen.getByRole("button", { name: "Selling rules" }));
    type(await screen.findByLabelText("Cashier discount limit"), "7.5%");
    expect((screen.getByLabelText("Cashier discount limit") as HTMLInputElement).value).toBe("7.5");
    fireEvent.click(screen.getByRole("switch", { name: "Auto print" }));
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(sent(calls, "update_settings")).toHaveLength(2));
    expect(sent(calls, "update_settings")[1]).toEqual({ values: { "pos.cashier_discount_limit": "7.5", "pos.auto_print": "1" } });
  });

  it("without the permission the controls are locked but test print and the drawer still work", async () => {
    signIn({ settings: "deny" });
    const calls = stubCommands({
      get_settings: () => ({ "printer.receipt": "EPSON-TM20", "receipt.width": "80" }),
      list_printers: () => ["EPSON-TM20"],
      test_print: () => null,
      open_cash_drawer: () => null,
    });
    mount(<SettingsScreen sections={[receiptSettings, sellingSettings]} section="receipt" />);
    await screen.findByText("Only people with the Settings permission can change these.");
    expect(((await screen.findByLabelText("Printer")) as HTMLSelectElement).disabled).toBe(true);
    expect((screen.getByRole("switch", { name: "Show batch" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("radio", { name: "58 mm" }));
    expect(screen.getByRole("radio", { name: "80 mm" }).getAttribute("aria-checked")).toBe("true");
    expect(screen.queryByRole("button", { name: "Save changes" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Test print/ }));
    fireEvent.click(screen.getByRole("button", { name: "Open drawer" }));
    await waitFor(() => expect(toasts()).toContainEqual(["ok", "Drawer signal sent."]));
    expect(toasts()).toContainEqual(["ok", "Test page sent to the printer."]);
    expect(sent(calls, "test_print")).toEqual([{ printer: "EPSON-TM20" }]);
  });
});

describe("print portal", () => {
  it("prints after a short wait and empties when printing ends; leaving earlier prints nothing", () => {
    vi.useFakeTimers();
    const print = vi.fn();
    vi.stubGlobal("print", print);
    const done = vi.fn();
    const { unmount } = mount(
      <PrintPortal onDone={done}>
        <p>Invoice body</p>
      </PrintPortal>,
    );
    const root = document.body.querySelector(".print-root");
    expect(root?.textContent).toBe("Invoice body");
    // The window reads the page margin from the root: 12 mm for pages.
    expect((root as HTMLElement).dataset.pageMargin).toBe("12");
    vi.advanceTimersByTime(PRINT_DELAY_MS - 1);
    expect(print).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(print).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new Event("afterprint"));
    expect(done).toHaveBeenCalledTimes(1);
    unmount();
    expect(document.body.querySelector(".print-root")).toBeNull();

    const early = mount(
      <PrintPortal onDone={done}>
        <p>x</p>
      </PrintPortal>,
    );
    early.unmount();
    vi.advanceTimersByTime(1000);
    window.dispatchEvent(new Event("afterprint"));
    expect(print).toHaveBeenCalledTimes(1);
    expect(done).toHaveBeenCalledTimes(1);
  });
});

describe("labels dialog", () => {
  it("adds products once, counts labels and sheets, prints the sheets and comes back with its rows", async () => {
    const print = vi.fn();
    vi.stubGlobal("print", print);
    const brufen = product({ id: "p2", name: "Brufen", strength: "400mg", barcode: "8961", units: [{ id: "b1", name: "Tablet", factor: 1, price: 300, barcode: null }] });
    stubCommands({ get_settings: () => ({ "business.name": "Shifa" }), search_products: () => [brufen, product()] });
    mount(<LabelsDialog open onClose={() => {}} products={[product()]} />);
    const dialog = screen.getByRole("dialog", { name: "Print labels" });
    // The first row starts on the default unit with one label.
    const unit = within(dialog).getByLabelText("Price on label for Panadol 500mg") as HTMLSelectElement;
    expect([unit.value, [...unit.options].map((o) => o.textContent)]).toEqual(["Strip", ["Rs 2 per tablet", "Rs 18 per strip"]]);
    expect(within(dialog).getByText("1 labels · 1 sheet")).toBeTruthy();
    const picker = within(dialog).getByPlaceholderText("Add a product by name, generic or barcode");
    for (const name of ["Brufen 400mg", "Panadol 500mg"]) {
      type(picker, "pa");
      fireEvent.mouseDown(await within(dialog).findByRole("option", { name: new RegExp(name) }));
    }
    expect(within(dialog).getAllByRole("row")).toHaveLength(3);
    type(within(dialog).getByLabelText("Labels of Brufen 400mg"), "2x4");
    expect(within(dialog).getByText("25 labels · 2 sheets")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: /Print/ }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Print labels" })).toBeNull());
    const root = document.body.querySelector(".print-root")!;
    expect(root.querySelectorAll(".label-sheet")).toHaveLength(2);
    expect(root.querySelectorAll(".label")).toHaveLength(25);
    expect(adoptedStyleSheetTexts()).toContain(LABEL_PAGE_RULE);
    expect((root as HTMLElement).dataset.pageMargin).toBe("0");
    // Without any barcode or SKU the id's end is the code; the unit's barcode falls back to the product's.
    expect([...root.querySelectorAll(".label-code")].slice(0, 2).map((e) => e.textContent)).toEqual(["P1", "8961"]);
    await waitFor(() => expect(print).toHaveBeenCalledTimes(1));
    act(() => void window.dispatchEvent(new Event("afterprint")));
    const back = await screen.findByRole("dialog", { name: "Print labels" });
    expect(document.body.querySelector(".print-root")).toBeNull();
    expect(adoptedStyleSheetTexts()).not.toContain(LABEL_PAGE_RULE);
    expect((within(back).getByLabelText("Labels of Brufen 400mg") as HTMLInputElement).value).toBe("24");
  });
});
