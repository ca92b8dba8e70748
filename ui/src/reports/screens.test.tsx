import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mount, signIn, stubCommands } from "../shared/testSupport";
import { useAppStore } from "../shared/store";
import { AlertsBell } from "./AlertsBell";
import { HomeScreen } from "./HomeScreen";
import { ReportsScreen } from "./ReportsScreen";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  useAppStore.setState({ session: null, toasts: [] });
});

const dashboard = (over: Record<string, unknown> = {}) => ({
  today: "2025-03-05", sales: 120_000, returns: 0, returnCount: 0, profit: 30_000, bills: 4,
  typicalByNow: 100_000, typicalTotal: 500_000, typicalDays: 3, hourNow: 14.5,
  hourlyToday: Array(24).fill(0).map((_, h) => (h === 10 ? 120_000 : 0)),
  hourlyTypical: Array(24).fill(0).map((_, h) => (h === 10 ? 100_000 : h === 18 ? 400_000 : 0)),
  top: [{ productId: "p1", name: "Panadol 500mg", generic: "Paracetamol", qtyBase: 40, baseUnit: "Tablet", revenue: 72_000 }],
  latest: [{ id: "s1", invoiceNo: "C1-00004", createdAt: "2025-03-05T09:00:00.000Z", customerName: null, items: 2, total: 30_000, methods: "cash, card" }],
  expired: [{ name: "Brufen", batchNo: "B0", value: 1800 }], expiredCount: 1,
  d30Count: 2, d30Value: 5000, lowCount: 0, outCount: 0, ordersDue: [], refills: [],
  payables: [], payablesTotal: 0, payablesDue7: 0, receivables: [], receivablesTotal: 0,
  stockValue: 99_000, expensesMonth: 25_000, cashExpected: null, products: 2, weekday: "Wed",
  ...over,
});

describe("Home", () => {
  it("shows today against the typical day, the alerts in order, and the bell's count and list", async () => {
    signIn({ reports: "allow", sell: "allow", view_profit: "allow" });
    stubCommands({ dashboard: () => dashboard() });
    mount(
      <>
        <AlertsBell />
        <HomeScreen />
      </>,
    );
    const today = await screen.findByRole("region", { name: "Today" });
    expect(within(today).getByText("Rs1,200")).toBeTruthy();
    expect(within(today).getByText(/^\+20% vs a typical \w+day by now$/)).toBeTruthy();
    expect(within(today).getByText("25.0% margin")).toBeTruthy();
    expect(within(today).getByText("Average Rs 300")).toBeTruthy();
    expect(within(today).getByText("No shift open on this computer")).toBeTruthy();
    expect(screen.getByText("On track for about Rs 6,000 by closing.")).toBeTruthy();
    expect(screen.getByRole("img", { name: "Sales through the day" })).toBeTruthy();
    const attention = screen.getByRole("region", { name: "Needs attention" });
    expect([...attention.querySelectorAll(".alert-title")].map((e) => e.textContent)).toEqual([
      "1 expired batch still in stock",
      "2 batches expire within 30 days",
    ]);
    expect(screen.getByText("Cash + Card")).toBeTruthy();
    expect(screen.getByText("C1-00004 · 2 items")).toBeTruthy();
    // Money position shows for view_profit alone.
    const money = screen.getByRole("region", { name: "Money position" });
    expect(within(money).getByText("Rs 990")).toBeTruthy();
    expect(within(money).getByText("Rs 250")).toBeTruthy();
    expect(within(money).getByText("Nothing due this week")).toBeTruthy();

    const bell = screen.getByRole("button", { name: "Alerts, 2" });
    expect(bell.querySelector(".bell-dot")).toBeTruthy();
    fireEvent.click(bell);
    expect(await screen.findByText("2 need attention")).toBeTruthy();
    fireEvent.click(screen.getAllByText("1 expired batch still in stock").find((e) => e.closest(".bell-item"))!);
    expect(useAppStore.getState().route).toEqual({ name: "expiry", params: { bucket: "expired" } });
  });

  it("without profit or money rights hides the figures and the panel", async () => {
    signIn({ reports: "allow" });
    stubCommands({ dashboard: () => dashboard({ profit: null, stockValue: null, d30Value: null, expensesMonth: null, typicalByNow: 0, typicalTotal: 0, typicalDays: 0 }) });
    mount(<HomeScreen />);
    const today = await screen.findByRole("region", { name: "Today" });
    expect(within(today).getByText("Hidden for your role")).toBeTruthy();
    expect(within(today).getByText("Comparison appears after a few weeks of sales")).toBeTruthy();
    expect(screen.getByText("The dashed line for a typical day appears once there are a few weeks of sales.")).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Money position" })).toBeNull();
    expect(screen.getByText("sell first or return to the supplier")).toBeTruthy();
  });

  it("a failed dashboard shows the error with a retry, and the bell shows nothing", async () => {
    signIn({ reports: "allow" });
    let fail = true;
    stubCommands({
      dashboard: () => {
        if (fail) throw { code: "db", message: "Database error: disk I/O error" };
        return dashboard();
      },
    });
    mount(
      <>
        <AlertsBell />
        <HomeScreen />
      </>,
    );
    expect(await screen.findByText(/disk I\/O error/, {}, { timeout: 4000 })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Alerts, 0" })).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByRole("region", { name: "Today" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Alerts, 2" })).toBeTruthy();
  });

  it("is read again every minute while someone is signed in, and not after signing out", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      signIn({ reports: "allow" });
      const calls = stubCommands({ dashboard: () => dashboard() });
      mount(<HomeScreen />);
      await screen.findByRole("region", { name: "Today" });
      const reads = () => calls.filter((c) => c.name === "dashboard").length;
      expect(reads()).toBe(1);
      await vi.advanceTimersByTimeAsync(59_000);
      expect(reads()).toBe(1);
      await vi.advanceTimersByTimeAsync(2_000);
      await waitFor(() => expect(reads()).toBe(2));
      act(() => useAppStore.setState({ session: null }));
      await vi.advanceTimersByTimeAsync(130_000);
      expect(reads()).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("is not read while nobody is signed in", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const calls = stubCommands({ dashboard: () => dashboard() });
      mount(<HomeScreen />);
      // Past the mount's read and two refetch intervals.
      await vi.advanceTimersByTimeAsync(130_000);
      expect(calls.filter((c) => c.name === "dashboard")).toHaveLength(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("Reports screen", () => {
  const totals = {
    sales: 450_000, returns: 0, bills: 3, discounts: 0, expenses: 0, cost: 300_000, profit: 150_000,
    daily: [{ date: "2025-03-05", sales: 450_000, profit: 150_000 }],
    byCategory: [{ category: "Tablets", sales: 450_000, profit: 150_000 }],
    byMethod: [{ method: "wallet", amount: 450_000 }],
  };

  it("asks for the chosen kind and period and shows its figures, chart and tables", async () => {
    signIn({ reports: "allow", view_profit: "allow" });
    const calls = stubCommands({ report: (b) => (b.kind === "expenses" ? { rows: [] } : totals) });
    mount(<ReportsScreen />);
    expect((await screen.findAllByText("Rs 4,500", { selector: ".home-figure-value" })).length).toBe(2);
    expect(screen.getByRole("img", { name: "Daily sales" })).toBeTruthy();
    expect(screen.getByText("JazzCash / Easypaisa")).toBeTruthy();
    const first = calls.find((c) => c.name === "report")!;
    expect(first.body.kind).toBe("sales");
    fireEvent.click(screen.getByRole("radio", { name: "Today" }));
    await waitFor(() => expect(calls.filter((c) => c.name === "report")).toHaveLength(2));
    const second = calls.filter((c) => c.name === "report")[1].body;
    expect(second.from).toBe(second.to);
    // Another kind keeps the period.
    fireEvent.click(screen.getByRole("button", { name: "Expenses" }));
    expect(await screen.findByText("Nothing in this period")).toBeTruthy();
    expect(calls.filter((c) => c.name === "report")[2].body).toEqual({ kind: "expenses", from: second.from, to: second.to });
    fireEvent.click(screen.getByRole("radio", { name: "Custom" }));
    expect(screen.getByLabelText("From")).toBeTruthy();
    expect(screen.getByLabelText("To")).toBeTruthy();
  });

  it("opens a pharmacist without reports on the controlled register and hides the rest", async () => {
    signIn({ approve_controlled: "allow" });
    const calls = stubCommands({
      report: () => ({
        rows: [{ createdAt: "2025-03-05T09:00:00.000Z", kind: "sale", name: "Xanax 0.5mg", batchNo: "X1", qty: -10, baseUnit: "Tablet", balance: 90, ref: "C1-00001", patient: "Ali", prescriber: "Dr Khan", pharmacist: "Bilal" }],
      }),
    });
    mount(<ReportsScreen />);
    expect(await screen.findByRole("cell", { name: "Xanax 0.5mg" })).toBeTruthy();
    expect(screen.getByText(/Balance is the stock after each entry\./)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sales" }));
    expect(screen.getByText("Reports are hidden for your role")).toBeTruthy();
    expect(calls.filter((c) => c.name === "report").map((c) => c.body.kind)).toEqual(["controlled"]);
  });

  it("shows the command's refusal for stock valuation and builds payables from the supplier list", async () => {
    signIn({ reports: "allow" });
    stubCommands({
      report: () => {
        throw { code: "forbidden", message: "Your role can't see stock value at cost." };
      },
      list_suppliers: () => [
        { id: "s1", name: "Getz", termsDays: 0, nextDue: null, payable: 120_000 },
        { id: "s2", name: "Paid up", termsDays: 30, nextDue: null, payable: 0 },
      ],
    });
    mount(<ReportsScreen report="valuation" />);
    expect(await screen.findByText(/Your role can't see stock value at cost\./)).toBeTruthy();
    expect(screen.getByText("As of now")).toBeTruthy();
    expect(screen.queryByRole("radio", { name: "30 days" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Supplier payables" }));
    expect(await screen.findByRole("cell", { name: "Getz" })).toBeTruthy();
    expect(screen.getByRole("cell", { name: "On delivery" })).toBeTruthy();
    expect(screen.queryByRole("cell", { name: "Paid up" })).toBeNull();
  });

  it("leaves out the pharmacy group for another business", async () => {
    signIn({ reports: "allow" });
    useAppStore.setState({ status: { initialized: true, businessName: "Corner", branchName: null, vertical: "grocery", deviceId: "d", pinLength: 4 } });
    stubCommands({ report: () => totals });
    mount(<ReportsScreen />);
    expect(await screen.findByRole("button", { name: "Sales" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Controlled register" })).toBeNull();
    expect(screen.getByRole("button", { name: "Expiry" })).toBeTruthy();
    useAppStore.setState({ status: null });
  });
});
