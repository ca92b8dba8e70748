import { afterEach, describe, expect, it, vi } from "vitest";
import type { Dashboard } from "./dashboard";
import { useAppStore } from "../shared/store";
import { DAY_X, axisMoney, dailyChart, dailyDays, dayChart, hourLabel, niceStep, seriesLine } from "./charts";
import { copyForExcel } from "./clipboard";
import {
  alertsFrom,
  bellDot,
  billsNote,
  dateLine,
  greeting,
  marginText,
  projection,
  projectionNote,
  versusText,
  versusTypical,
} from "./home";
import {
  categoryTable,
  customersReport,
  excelText,
  expiryTable,
  initialKind,
  kindFigures,
  kindTable,
  movementPanels,
  periodHeading,
  profitFigures,
  reportAvailable,
  reportGroups,
  reportPeriod,
  salesFigures,
  suppliersTable,
  type Totals,
} from "./reports";

const allow = (...keys: string[]) => (k: string) => keys.includes(k);

function dash(over: Partial<Dashboard> = {}): Dashboard {
  return {
    today: "2025-03-05",
    sales: 0,
    returns: 0,
    returnCount: 0,
    profit: 0,
    bills: 0,
    typicalByNow: 0,
    typicalTotal: 0,
    typicalDays: 0,
    hourNow: 14.5,
    hourlyToday: Array(24).fill(0),
    hourlyTypical: Array(24).fill(0),
    top: [],
    latest: [],
    expired: [],
    expiredCount: over.expired?.length ?? 0,
    d30Count: 0,
    d30Value: 0,
    lowCount: 0,
    outCount: 0,
    ordersDue: [],
    refills: [],
    payables: [],
    payablesTotal: 0,
    payablesDue7: 0,
    receivables: [],
    receivablesTotal: 0,
    stockValue: 0,
    expensesMonth: 0,
    cashExpected: null,
    products: 3,
    weekday: "Wed",
    ...over,
  };
}

describe("niceStep and the axis labels", () => {
  it.each([
    [0, 1],
    [0.4, 1],
    [1, 1],
    [1.5, 2],
    [3, 5],
    [7, 10],
    [10, 10],
    [11, 20],
    [34_000, 50_000],
    [50_001, 100_000],
    [200_000, 200_000],
  ])("niceStep(%s) = %s", (v, want) => {
    expect(niceStep(v)).toBe(want);
  });

  it.each([
    [0, "0"],
    [45_000, "450"],
    [100_000, "1k"],
    [1_249_900, "12k"],
    [10_000_000, "1L"],
    [15_000_000, "1.5L"],
    [123_400_000, "12.3L"],
  ])("axisMoney(%s paisa) = %s", (v, want) => {
    expect(axisMoney(v)).toBe(want);
  });

  it("labels the hours on a 12-hour clock", () => {
    expect([8, 11, 12, 14, 17, 20, 23].map(hourLabel)).toEqual(["8 am", "11 am", "12 pm", "2 pm", "5 pm", "8 pm", "11 pm"]);
  });
});

describe("the day chart", () => {
  const hourly = (pairs: [number, number][]) => {
    const a = Array(24).fill(0);
    for (const [h, v] of pairs) a[h] = v;
    return a;
  };

  it("scales to the larger of the typical day and today so far", () => {
    // Typical day ends at Rs 9,000 (900,000 paisa); today is Rs 1,500 so far.
    const m = dayChart({ hourlyToday: hourly([[9, 150_000]]), hourlyTypical: hourly([[10, 400_000], [15, 500_000]]), hourNow: 14.5 });
    expect(m.step).toBe(500_000);
    expect(m.top).toBe(1_000_000);
    expect(m.grid.map((g) => g.label)).toEqual(["0", "5k", "10k"]);
    expect(m.grid[0].y).toBeCloseTo(152);
    expect(m.grid[2].y).toBeCloseTo(18);
    expect(m.hours.map((h) => h.label)).toEqual(["8 am", "11 am", "2 pm", "5 pm", "8 pm", "11 pm"]);
  });

  it("draws today up to the current time and the typical day to midnight", () => {
    const m = dayChart({ hourlyToday: hourly([[9, 150_000]]), hourlyTypical: hourly([[10, 400_000], [15, 500_000]]), hourNow: 14.5 });
    // 8:00 plus the ends of hours 8..13, then the part of hour 14.
    expect(m.today).toHaveLength(8);
    expect(m.today[0].x).toBeCloseTo(52);
    const last = m.today[m.today.length - 1];
    expect(last.x).toBeCloseTo(DAY_X(14.5));
    expect(last.y).toBeCloseTo(18 + (1 - 150_000 / 1_000_000) * 134);
    expect(m.typical).toHaveLength(17);
    expect(m.typical[16].x).toBeCloseTo(742);
    expect(m.typical[16].y).toBeCloseTo(18 + (1 - 0.9) * 134);
  });

  it("before 8:00 sits at 8:00 showing what was sold so far", () => {
    const m = dayChart({ hourlyToday: hourly([[6, 20_000]]), hourlyTypical: [], hourNow: 6.25 });
    expect(m.today).toHaveLength(1);
    expect(m.today[0].x).toBeCloseTo(52);
    expect(m.top).toBeGreaterThanOrEqual(20_000);
    expect(m.today[0].y).toBeLessThan(m.baseY);
  });

  it("with nothing sold anywhere keeps a scale of one", () => {
    const m = dayChart({ hourlyToday: [], hourlyTypical: [], hourNow: 23.9 });
    expect(m.top).toBe(1);
    expect(m.grid.map((g) => g.value)).toEqual([0, 1]);
  });

  it("stops a series exactly at a whole hour", () => {
    const series = Array.from({ length: 24 }, (_, h) => h);
    const y = (v: number) => v;
    const pts = seriesLine(series, 10, y);
    expect(pts.map((p) => p.y)).toEqual([7, 8, 9]);
    expect(pts[2].x).toBeCloseTo(DAY_X(10));
  });
});

describe("today against a typical day", () => {
  it.each([
    [1120, 1000, "+12% vs a typical Wednesday by now"],
    [1000, 1000, "+0% vs a typical Wednesday by now"],
    [1125, 1000, "+13% vs a typical Wednesday by now"],
    [875, 1000, "-12% vs a typical Wednesday by now"],
    [0, 1000, "-100% vs a typical Wednesday by now"],
    [5000, 0, "Comparison appears after a few weeks of sales"],
  ])("sales %s against %s by now", (sales, byNow, want) => {
    expect(versusText(versusTypical(sales, byNow), "Wednesday")).toBe(want);
  });

  it.each([
    [{ sales: 120_000, typicalByNow: 100_000, typicalTotal: 5_000_000 }, "On track for about Rs 60,000 by closing."],
    [{ sales: 1_200_000, typicalByNow: 1_000_000, typicalTotal: 20_000_000 }, "On track for about Rs 2.4 lakh by closing."],
    [{ sales: 0, typicalByNow: 100_000, typicalTotal: 5_000_000 }, "The dashed line for a typical day appears once there are a few weeks of sales."],
    [{ sales: 50_000, typicalByNow: 0, typicalTotal: 0 }, "The dashed line for a typical day appears once there are a few weeks of sales."],
  ])("projection of %o", (d, want) => {
    expect(projectionNote(projection(d))).toBe(want);
  });

  it("gives the margin on sales after returns, and the bills line", () => {
    expect(marginText(2500, 12000, 2000)).toBe("25.0% margin");
    expect(marginText(1, 3, 0)).toBe("33.3% margin");
    expect(marginText(0, 0, 0)).toBe("—");
    expect(marginText(-500, 500, 500)).toBe("-50000.0% margin");
    expect(billsNote(100_050, 3, 0)).toBe("Average Rs 334");
    expect(billsNote(0, 0, 2)).toBe("No bills yet today · 2 returns");
    expect(billsNote(5000, 1, 1)).toBe("Average Rs 50 · 1 return");
  });

  it.each([
    [new Date(2025, 2, 5, 11, 59), "Good morning"],
    [new Date(2025, 2, 5, 12, 0), "Good afternoon"],
    [new Date(2025, 2, 5, 16, 59), "Good afternoon"],
    [new Date(2025, 2, 5, 17, 0), "Good evening"],
  ])("greets at %s", (at, want) => {
    expect(greeting(at)).toBe(want);
  });

  it("writes the date line with the branch", () => {
    expect(dateLine(new Date(2025, 2, 5, 9), "Gulberg")).toBe("Wednesday, 5 March 2025 · Gulberg");
    expect(dateLine(new Date(2025, 0, 1, 9), null)).toBe("Wednesday, 1 January 2025");
  });
});

describe("alerts", () => {
  const full = dash({
    expired: [
      { name: "Panadol", batchNo: "A1", value: 100 },
      { name: "Panadol", batchNo: "A2", value: 100 },
      { name: "Brufen", batchNo: "B1", value: 100 },
      { name: "Augmentin", batchNo: "C1", value: 100 },
      { name: "Flagyl", batchNo: "D1", value: 100 },
      { name: "Disprin", batchNo: "E1", value: 100 },
    ],
    d30Count: 3,
    d30Value: 123_450,
    lowCount: 4,
    outCount: 1,
    ordersDue: [
      { id: "o1", number: "PO-C1-0001", supplierName: "Getz", lines: 1, total: 50_000, expectedDate: null },
      { id: "o2", number: "PO-C1-0002", supplierName: "Abbott", lines: 3, total: 120_000, expectedDate: "2025-03-04" },
    ],
    refills: ["Ali", "Sara", "Hina", "Omar", "Zain"].map((name, i) => ({ customerId: "c" + i, name })),
    payables: [
      { id: "s2", name: "Abbott", balance: 300_000, due: "2025-03-09" },
      { id: "s1", name: "Getz", balance: 100_000, due: null },
    ],
    payablesTotal: 400_000,
    payablesDue7: 300_000,
    receivables: [
      { id: "c1", name: "Ali Raza", balance: 250_000 },
      { id: "c2", name: "Sara", balance: 50_000 },
    ],
    receivablesTotal: 300_000,
  });

  it("lists every alert in order with its texts and target", () => {
    const alerts = alertsFrom(full, allow("view_profit", "suppliers", "customers"));
    expect(alerts.map((a) => [a.key, a.severity, a.title, a.sub, a.action, a.route, a.params])).toEqual([
      ["expired", "danger", "6 expired batches still in stock", "Panadol, Brufen, Augmentin, Flagyl · remove from the shelf", "Review", "expiry", { bucket: "expired" }],
      ["d30", "warn", "3 batches expire within 30 days", "Rs 1,234.50 at cost · sell first or return to the supplier", "Plan", "expiry", { bucket: "d30" }],
      ["low", "warn", "4 items below minimum stock", "1 out of stock · suggested order ready", "Reorder", "reorder", {}],
      ["poo1", "info", "PO-C1-0001 from Getz is on order", "1 item · Rs 500 · enter batches when it arrives", "Receive", "receive", { id: "o1" }],
      ["poo2", "info", "PO-C1-0002 from Abbott is due", "3 items · Rs 1,200 · enter batches when it arrives", "Receive", "receive", { id: "o2" }],
      ["refills", "info", "5 prescription refills due", "Ali, Sara, Hina, Omar", "Open", "rx", { tab: "refill" }],
      ["payables", "warn", "Rs 3,000 due to Abbott on 9 Mar", "Supplier payables Rs 4,000 · Rs 3,000 due this week", "Pay", "suppliers", {}],
      ["receivables", null, "Rs 3,000 owed by 2 customers", "Largest: Ali Raza Rs 2,500", "View", "customers", { filter: "balance" }],
    ]);
    expect(bellDot(alerts)).toBe(true);
  });

  it("counts every expired batch while naming the first four products", () => {
    const alerts = alertsFrom({ ...full, expiredCount: 11281 }, allow());
    expect([alerts[0].title, alerts[0].sub]).toEqual([
      "11,281 expired batches still in stock",
      "Panadol, Brufen, Augmentin, Flagyl · remove from the shelf",
    ]);
  });

  it("leaves out money alerts and cost figures the role may not see", () => {
    const alerts = alertsFrom(full, allow());
    expect(alerts.map((a) => a.key)).toEqual(["expired", "d30", "low", "poo1", "poo2", "refills"]);
    expect(alerts[1].sub).toBe("sell first or return to the supplier");
  });

  it("uses the singular for one batch and the total when no payable has a due date", () => {
    const alerts = alertsFrom(
      dash({
        expired: [{ name: "Panadol", batchNo: "A1", value: null }],
        d30Count: 1,
        d30Value: null,
        payables: [{ id: "s1", name: "Getz", balance: 100_000, due: null }],
        payablesTotal: 100_000,
        payablesDue7: 0,
        receivables: [],
        receivablesTotal: 0,
      }),
      allow("suppliers", "customers"),
    );
    expect(alerts.map((a) => [a.title, a.severity])).toEqual([
      ["1 expired batch still in stock", "danger"],
      ["1 batch expires within 30 days", "warn"],
      ["Rs 1,000 owed to suppliers", null],
    ]);
    expect(alerts[2].sub).toBe("Supplier payables Rs 1,000");
  });

  it("is empty without figures or with nothing due; only danger and warn light the bell", () => {
    expect(alertsFrom(undefined, allow())).toEqual([]);
    expect(alertsFrom(dash(), allow("suppliers", "customers", "view_profit"))).toEqual([]);
    const info = alertsFrom(dash({ refills: [{ customerId: "c", name: "Ali" }] }), allow());
    expect(info).toHaveLength(1);
    expect(bellDot(info)).toBe(false);
    expect(bellDot([])).toBe(false);
  });
});

describe("periods and the menu", () => {
  it.each([
    ["today", "2025-03-05", { from: "2025-03-05", to: "2025-03-05" }],
    ["7", "2025-03-05", { from: "2025-02-27", to: "2025-03-05" }],
    ["30", "2025-03-05", { from: "2025-02-04", to: "2025-03-05" }],
    ["month", "2025-03-05", { from: "2025-03-01", to: "2025-03-05" }],
    ["month", "2025-03-01", { from: "2025-03-01", to: "2025-03-01" }],
    ["custom", "2025-03-05", { from: "2025-04-01", to: "2025-03-01" }],
  ] as const)("%s on %s", (preset, today, want) => {
    expect(reportPeriod(preset, today, { from: "2025-04-01", to: "2025-03-01" })).toEqual(want);
  });

  it("heads a one-day period with one date", () => {
    expect(periodHeading("2025-03-01", "2025-03-01")).toBe("1 Mar 2025");
    expect(periodHeading("2025-02-04", "2025-03-05")).toBe("4 Feb 2025 – 5 Mar 2025");
  });

  it("shows the pharmacy group only to a pharmacy or an unknown business", () => {
    expect(reportGroups("pharmacy").map((g) => g.group)).toEqual(["Sales & profit", "Stock", "Money", "Pharmacy"]);
    expect(reportGroups(null).map((g) => g.group)).toEqual(["Sales & profit", "Stock", "Money", "Pharmacy"]);
    expect(reportGroups("grocery").map((g) => g.group)).toEqual(["Sales & profit", "Stock", "Money"]);
    expect(reportGroups("pharmacy").flatMap((g) => g.kinds)).toHaveLength(14);
  });

  it("opens a controlled-only role on the register and hides the rest", () => {
    const pharmacist = allow("approve_controlled");
    expect(initialKind(undefined, pharmacist)).toBe("controlled");
    expect(initialKind(undefined, allow("reports"))).toBe("sales");
    expect(initialKind("movement", pharmacist)).toBe("movement");
    expect(reportAvailable("controlled", pharmacist)).toBe(true);
    expect(reportAvailable("sales", pharmacist)).toBe(false);
    expect(reportAvailable("expiry", allow("reports"))).toBe(true);
  });
});

const totals = (over: Partial<Totals> = {}): Totals => ({
  sales: 1_000_000,
  returns: 100_000,
  bills: 3,
  discounts: 50_000,
  expenses: 200_000,
  cost: 600_000,
  profit: 300_000,
  daily: [],
  byCategory: [],
  byMethod: [],
  ...over,
});

describe("report figures", () => {
  it("sales figures", () => {
    expect(salesFigures(totals())).toEqual([
      ["Sales", "Rs 10,000", "Rs 1,000 returned"],
      ["Bills", "3", "Average Rs 3,333"],
      ["Discounts given", "Rs 500", "4.8% of list price"],
      ["Net sales", "Rs 9,000", "After returns"],
    ]);
    expect(salesFigures(totals({ sales: 0, returns: 0, bills: 0, discounts: 0 }))).toEqual([
      ["Sales", "Rs 0", "No returns"],
      ["Bills", "0", ""],
      ["Discounts given", "Rs 0", ""],
      ["Net sales", "Rs 0", "After returns"],
    ]);
  });

  it("profit figures, and none when profit is hidden", () => {
    expect(profitFigures(totals())).toEqual([
      ["Gross profit", "Rs 3,000", "Sales minus cost of what was sold"],
      ["Margin", "33.3%", ""],
      ["Expenses", "Rs 2,000", "Rent, bills, salaries"],
      ["Net profit", "Rs 1,000", "Before tax"],
    ]);
    expect(profitFigures(totals({ sales: 100, returns: 100 }))?.[1][1]).toBe("—");
    expect(profitFigures(totals({ profit: null, cost: null }))).toBeNull();
  });

  it("valuation, expense and purchase figures", () => {
    const val = kindFigures("valuation", [
      { category: "Tablets", cost: 800_000.4, retail: 1_200_000, expired: 10_000.6, products: 2 },
      { category: "Syrups", cost: 200_000, retail: 300_000, expired: 0, products: 1 },
    ]);
    expect(val).toEqual([
      ["At cost", "Rs 10,000", "What the stock cost you"],
      ["At sale price", "Rs 15,000", "If everything sold"],
      ["Potential profit", "Rs 5,000", "33% margin"],
      ["Expired stock", "Rs 100.01", "Included in cost"],
    ]);
    expect(kindFigures("expenses", [{ category: "Rent", amount: 500_000, count: 1 }, { category: "Tea", amount: 2000, count: 2 }])).toEqual([
      ["Expenses", "Rs 5,020", "3 entries"],
    ]);
    expect(kindFigures("purchases", [{ total: 150_000 }])).toEqual([["Bought", "Rs 1,500", "1 bill"]]);
  });
});

describe("report tables", () => {
  it("hides profit and margin columns without view_profit", () => {
    const rows = [
      { category: "Tablets", sales: 80_000, profit: 20_000 },
      { category: "Syrups", sales: 0, profit: 0 },
    ];
    const withProfit = categoryTable(rows, true);
    expect(withProfit.head).toEqual(["Category", "Sales", "Profit", "Margin", "Share"]);
    expect(withProfit.rows.map((r) => r.slice(0, 4))).toEqual([
      ["Tablets", "Rs 800", "Rs 200", "25%"],
      ["Syrups", "Rs 0", "Rs 0", "—"],
    ]);
    const plain = categoryTable(rows, false);
    expect(plain.head).toEqual(["Category", "Sales", "Share"]);
    expect(plain.numeric).toEqual([1]);
  });

  it("manufacturer shares and the controlled register's cells", () => {
    const m = kindTable("manufacturer", [
      { manufacturer: "GSK", products: 2, sales: 30_000, profit: 5000 },
      { manufacturer: "Getz", products: 1, sales: 10_000, profit: null },
    ], false);
    expect(m?.head).toEqual(["Manufacturer", "Products", "Sales", "Share"]);
    expect(m?.rows[0][3]).toEqual({ bar: 30_000, max: 30_000, text: "75%" });
    const now = new Date(2025, 2, 5, 15);
    const c = kindTable("controlled", [
      { createdAt: new Date(2025, 2, 5, 10, 5).toISOString(), kind: "purchase", name: "Xanax 0.5mg", batchNo: "X1", qty: 100, baseUnit: "Tablet", balance: 130, ref: "GRN-C1-0001 · INV9", patient: null, prescriber: null, pharmacist: "Ayesha" },
      { createdAt: new Date(2025, 2, 5, 9, 0).toISOString(), kind: "sale", name: "Xanax 0.5mg", batchNo: "X0", qty: -20, baseUnit: "Tablet", balance: 30, ref: "C1-00001", patient: "Ali", prescriber: "Dr Khan", pharmacist: "Bilal" },
      { createdAt: new Date(2025, 2, 4, 9, 0).toISOString(), kind: "transfer_in", name: "Xanax 0.5mg", batchNo: "X0", qty: 50, baseUnit: "Tablet", balance: 50, ref: "note", patient: null, prescriber: null, pharmacist: null },
    ], true, now);
    expect(c?.rows.map((r) => r.slice(0, 2).concat(r.slice(4, 6)))).toEqual([
      ["10:05 AM", "Received", "+100", "130"],
      ["9:00 AM", "Sale", "\u221220", "30"],
      ["Yesterday 9:00 AM", "transfer_in", "+50", "50"],
    ]);
    expect(kindTable("nonsense", [], true)).toBeNull();
  });

  it("generic quantities, left out where the base units differ", () => {
    const g = kindTable("generic", [
      { generic: "Paracetamol", brands: "Calpol,Calpol Syrup", qtyBase: null, sales: 17_300, baseUnit: null },
      { generic: "Ibuprofen", brands: "Brufen", qtyBase: 1200, sales: 5000, baseUnit: "Tablet" },
    ], true);
    expect(g?.rows.map((r) => r.slice(0, 4))).toEqual([
      ["Paracetamol", "Calpol,Calpol Syrup", "Mixed units", "Rs 173"],
      ["Ibuprofen", "Brufen", "1,200 tablets", "Rs 50"],
    ]);
  });

  it("expiry, customer balances and supplier payables from their lists", () => {
    const e = expiryTable([{ productName: "Panadol", strength: "500mg", batchNo: "A1", expDate: "2025-04-01", qty: 1200, baseUnit: "Tablet", value: 1234.5 }], true);
    expect(e.head).toEqual(["Product", "Batch", "Expiry", "Quantity", "Value at cost", "Status"]);
    expect(e.rows[0].slice(0, 5)).toEqual(["Panadol 500mg", "A1", "1 Apr 2025", "1,200 tablets", "Rs 12.35"]);
    expect(expiryTable([], false).head).toEqual(["Product", "Batch", "Expiry", "Quantity", "Status"]);

    const c = customersReport([
      { name: "Ali", phone: "0300", visits: 4, lifetime: 500_000, balance: 20_000 },
      { name: "Sara", phone: null, visits: 1, lifetime: 1000, balance: 0 },
      { name: "Hina", phone: null, visits: 2, lifetime: 9000, balance: -5000 },
    ]);
    expect(c?.figure).toEqual(["Owed by customers", "Rs 200", "2 accounts"]);
    expect(c?.table.rows.map((r) => r[0])).toEqual(["Ali", "Hina"]);
    expect(customersReport([{ name: "Sara", phone: null, visits: 1, lifetime: 1000, balance: 0 }])).toBeNull();

    const s = suppliersTable([
      { name: "Getz", termsDays: 30, nextDue: "2025-03-09", payable: 100_000 },
      { name: "Abbott", termsDays: 0, nextDue: null, payable: 5000 },
      { name: "Paid", termsDays: 15, nextDue: null, payable: 0 },
    ]);
    expect(s?.rows).toEqual([
      ["Getz", "30 days", "9 Mar 2025", "Rs 1,000"],
      ["Abbott", "On delivery", "—", "Rs 50"],
    ]);
    expect(suppliersTable([])).toBeNull();
  });

  it("movement lines, with dead stock values only for view_profit", () => {
    const m = {
      fast: [{ id: "a", name: "Panadol", sales: 150_000, qtyBase: 1200, baseUnit: "Tablet" }],
      slow: [{ id: "b", name: "Brufen", sold: 24, stock: 100, baseUnit: "Tablet" }],
      dead: [
        { id: "c", name: "Flagyl", stock: 40, value: 12_000.4, lastSale: "2024-12-01T10:00:00.000Z", baseUnit: "Bottle" },
        { id: "d", name: "Disprin", stock: 5, value: 100, lastSale: null, baseUnit: "Tablet" },
      ],
    };
    const shown = movementPanels(m, true);
    expect(shown.map((p) => p.title)).toEqual(["Fast moving", "Slow moving", "Dead stock"]);
    expect(shown.map((p) => p.items.map((i) => i.line))).toEqual([
      ["Rs 1,500 · 1,200 tablets"],
      ["24 sold · 100 tablets in stock"],
      ["40 bottles · Rs 120 · last sold 1 Dec 2024", "5 tablets · Rs 1 · last sold never"],
    ]);
    expect(movementPanels(m, false)[2].items[1].line).toBe("5 tablets · last sold never");
  });
});

describe("Copy for Excel", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    useAppStore.setState({ toasts: [] });
  });

  it("writes tab-separated lines with empty cells for bars and badges", () => {
    const t = categoryTable([{ category: "Tablets", sales: 80_000, profit: 20_000 }], true);
    expect(excelText(t.head, t.rows)).toBe("Category\tSales\tProfit\tMargin\tShare\nTablets\tRs 800\tRs 200\t25%\t");
    expect(excelText(["A", "B", "C"], [[null, "x\ty", 3], [undefined, { widget: "expiry", date: null }, { bar: 1, max: 2, text: "50%" }]])).toBe("A\tB\tC\n\tx y\t3\n\t\t50%");
  });

  it.each([
    ["Panadol", "Panadol"],
    ["=HYPERLINK(1)", "'=HYPERLINK(1)"],
    ["@SUM(A1)", "'@SUM(A1)"],
    ["+92 300 1234567", "'+92 300 1234567"],
    ["-5", "-5"],
    ["+100", "+100"],
    ["-1,200", "-1,200"],
    ["-12.5%", "-12.5%"],
    ["\u221220", "-20"],
    ["\u2212 Rs 1,250", "\u2212 Rs 1,250"],
    ["Dr\tKhan\nclinic", "Dr Khan clinic"],
  ])("cell %j is pasted as %j", (cell, want) => {
    expect(excelText(["A"], [[cell]])).toBe("A\n" + want);
  });

  it("puts the text on the clipboard and says how many rows", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    await expect(copyForExcel(["A"], [["1"], ["2"]])).resolves.toBe(true);
    expect(writeText).toHaveBeenCalledWith("A\n1\n2");
    expect(useAppStore.getState().toasts.map((t) => [t.message, t.kind ?? "ok"])).toEqual([["Copied 2 rows. Paste into Excel.", "ok"]]);
  });

  it("in the desktop window goes through the shell", async () => {
    vi.resetModules();
    window.__TILLANE__ = { key: "k", desktop: true };
    try {
      const posts: [string, unknown][] = [];
      vi.stubGlobal(
        "fetch",
        vi.fn(async (url: string, init: RequestInit) => {
          posts.push([url, JSON.parse(String(init.body))]);
          return new Response("null", { status: 200 });
        }),
      );
      const pageClipboard = vi.fn(async () => {});
      vi.stubGlobal("navigator", { clipboard: { writeText: pageClipboard } });
      const fresh = await import("./clipboard");
      await expect(fresh.copyForExcel(["A", "B"], [["1", "2"]])).resolves.toBe(true);
      expect(posts).toEqual([["/shell/clipboard/write_text", { text: "A\tB\n1\t2" }]]);
      expect(pageClipboard).not.toHaveBeenCalled();
    } finally {
      delete window.__TILLANE__;
      vi.resetModules();
    }
  });

  it("warns when neither the clipboard nor the selection copy works", async () => {
    vi.stubGlobal("navigator", { clipboard: { writeText: vi.fn(async () => Promise.reject(new Error("denied"))) } });
    document.execCommand = vi.fn(() => false);
    await expect(copyForExcel(["A"], [["1"]])).resolves.toBe(false);
    expect(useAppStore.getState().toasts.map((t) => [t.message, t.kind])).toEqual([["Could not copy to the clipboard.", "warn"]]);
  });
});

describe("the daily sales chart", () => {
  it("fills missing days, stops after 401 and scales to three steps", () => {
    const days = dailyDays([{ date: "2025-03-02", sales: 700_000, profit: 100_000 }], "2025-03-01", "2025-03-03");
    expect(days).toEqual([
      { date: "2025-03-01", sales: 0, profit: 0 },
      { date: "2025-03-02", sales: 700_000, profit: 100_000 },
      { date: "2025-03-03", sales: 0, profit: 0 },
    ]);
    const m = dailyChart(days);
    // max 700,000 → unit 100,000, step 300,000, top 900,000.
    expect(m.step).toBe(300_000);
    expect(m.top).toBe(900_000);
    expect(m.grid.map((g) => g.label)).toEqual(["0", "3k", "6k", "9k"]);
    expect(m.labels.map((l) => l.text)).toEqual(["1 Mar", "2 Mar", "3 Mar"]);
    expect(m.bars[1].x).toBeCloseTo(52 + 698 / 3 + 2);
    expect(m.bars[1].w).toBeCloseTo(698 / 3 - 4);
    expect(m.bars[1].ySales).toBeCloseTo(14 + (1 - 7 / 9) * 160);
    expect(dailyDays([], "2024-01-01", "2025-12-31")).toHaveLength(401);
    expect(dailyDays([], "2025-03-05", "2025-03-01")).toEqual([]);
  });

  it("labels five days of a long period and draws negative profit as nothing", () => {
    const days = dailyDays([{ date: "2025-03-10", sales: 1000, profit: -500 }], "2025-03-01", "2025-03-30");
    const m = dailyChart(days);
    expect(m.labels.map((l) => l.text)).toEqual(["1 Mar", "8 Mar", "16 Mar", "23 Mar", "30 Mar"]);
    expect(m.bars[9].yProfit).toBeCloseTo(m.baseY);
    const tiny = dailyChart(dailyDays([], "2025-03-01", "2025-03-01"));
    expect(tiny.top).toBeGreaterThanOrEqual(1);
  });
});
