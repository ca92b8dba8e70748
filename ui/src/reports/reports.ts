// The report menu, the periods, the figures and the tables of the Reports
// screen, as plain data the components render and "Copy for Excel" copies.
import { addDays, formatCount, formatDate, formatMoney, formatMoneyShort, formatSigned, formatWhen, localDate, plural } from "../shared/format";
import { oneDecimal, roundHalfUp } from "./home";
import type { Customer } from "../customers";
import type { ExpiryRow } from "../products";
import type { Supplier } from "../shared/supplier";

export interface ReportKind {
  kind: string;
  label: string;
}

export interface ReportGroup {
  group: string;
  pharmacyOnly?: boolean;
  kinds: ReportKind[];
}

export const REPORT_KINDS: ReportGroup[] = [
  {
    group: "Sales & profit",
    kinds: [
      { kind: "sales", label: "Sales" },
      { kind: "profit", label: "Profit & margin" },
      { kind: "staff", label: "Sales by staff" },
    ],
  },
  {
    group: "Stock",
    kinds: [
      { kind: "valuation", label: "Stock valuation" },
      { kind: "movement", label: "Fast, slow & dead stock" },
      { kind: "expiry", label: "Expiry" },
    ],
  },
  {
    group: "Money",
    kinds: [
      { kind: "purchases", label: "Purchases" },
      { kind: "expenses", label: "Expenses" },
      { kind: "customers", label: "Customer balances" },
      { kind: "suppliers", label: "Supplier payables" },
    ],
  },
  {
    group: "Pharmacy",
    pharmacyOnly: true,
    kinds: [
      { kind: "generic", label: "Sales by generic / salt" },
      { kind: "manufacturer", label: "Sales by manufacturer" },
      { kind: "prescriptions", label: "Prescriptions by doctor" },
      { kind: "controlled", label: "Controlled register" },
    ],
  },
];

/** The menu's groups for a business type (unknown counts as a pharmacy). */
export function reportGroups(vertical: string | null | undefined): ReportGroup[] {
  const pharmacy = (vertical ?? "pharmacy") === "pharmacy";
  return REPORT_KINDS.filter((g) => !g.pharmacyOnly || pharmacy);
}

export function kindLabel(kind: string): string {
  for (const g of REPORT_KINDS) for (const k of g.kinds) if (k.kind === kind) return k.label;
  return "Report";
}

/** Kinds that show the state of now and take no period. */
export const AS_OF_NOW = new Set(["valuation", "movement", "expiry", "customers", "suppliers"]);

export function reportAvailable(kind: string, can: (key: string) => boolean): boolean {
  return can("reports") || (kind === "controlled" && can("approve_controlled"));
}

export function initialKind(param: string | undefined, can: (key: string) => boolean): string {
  if (param) return param;
  return can("reports") ? "sales" : "controlled";
}

export type Preset = "today" | "7" | "30" | "month" | "custom";

export const PRESETS: [Preset, string][] = [
  ["today", "Today"],
  ["7", "7 days"],
  ["30", "30 days"],
  ["month", "This month"],
  ["custom", "Custom"],
];

export function reportPeriod(preset: Preset, today: string, custom: { from: string; to: string }): { from: string; to: string } {
  switch (preset) {
    case "today":
      return { from: today, to: today };
    case "7":
      return { from: addDays(today, -6), to: today };
    case "30":
      return { from: addDays(today, -29), to: today };
    case "month":
      return { from: today.slice(0, 8) + "01", to: today };
    default:
      return custom;
  }
}

export function defaultCustom(now: Date = new Date()): { from: string; to: string } {
  const today = localDate(now);
  return { from: addDays(today, -29), to: today };
}

export function periodHeading(from: string, to: string): string {
  return from === to ? formatDate(from) : `${formatDate(from)} – ${formatDate(to)}`;
}

// ---- figures ----

export type Figure = [label: string, value: string, note: string];

export interface Totals {
  sales: number;
  returns: number;
  bills: number;
  discounts: number;
  expenses: number;
  cost: number | null;
  profit: number | null;
  daily: { date: string; sales: number; profit: number | null }[];
  byCategory: { category: string; sales: number; profit: number | null }[];
  byMethod: { method: string; amount: number }[];
}

export function salesFigures(t: Totals): Figure[] {
  const r = t.sales;
  const i = t.returns;
  const a = t.bills;
  const d = t.discounts;
  return [
    ["Sales", formatMoney(r), i === 0 ? "No returns" : `${formatMoney(i)} returned`],
    ["Bills", formatCount(a), a === 0 ? "" : `Average ${formatMoney(roundHalfUp(r / a / 100) * 100)}`],
    ["Discounts given", formatMoney(d), r === 0 ? "" : `${oneDecimal((d / (r + d)) * 100)}% of list price`],
    ["Net sales", formatMoney(r - i), "After returns"],
  ];
}

/** The profit figures, or null when profit is hidden for the role. */
export function profitFigures(t: Totals): Figure[] | null {
  if (t.profit === null) return null;
  const o = t.profit;
  const net = t.sales - t.returns;
  const e = t.expenses;
  return [
    ["Gross profit", formatMoney(o), "Sales minus cost of what was sold"],
    ["Margin", net === 0 ? "—" : `${oneDecimal((o / net) * 100)}%`, ""],
    ["Expenses", formatMoney(e), "Rent, bills, salaries"],
    ["Net profit", formatMoney(o - e), "Before tax"],
  ];
}

// ---- tables ----

/** A share bar in a cell; copied as its text (empty when it has none). */
export interface BarCell {
  bar: number;
  max: number;
  text?: string;
}
/** A widget in a cell (a badge); copied as empty text. */
export interface WidgetCell {
  widget: string;
  date?: string | null;
}
export type Cell = string | number | null | undefined | BarCell | WidgetCell;

export interface Table {
  head: string[];
  rows: Cell[][];
  numeric: number[];
}

export function isBar(c: Cell): c is BarCell {
  return typeof c === "object" && c !== null && "bar" in c;
}

export function isWidget(c: Cell): c is WidgetCell {
  return typeof c === "object" && c !== null && "widget" in c;
}

export function cellText(c: Cell): string {
  if (c === null || c === undefined) return "";
  if (isBar(c)) return c.text ?? "";
  if (isWidget(c)) return "";
  return String(c);
}

/** A cell as pasted: names that would start a spreadsheet formula are kept as text; numbers stay numbers. */
export function excelCell(text: string): string {
  // A count shown with the minus sign goes to the spreadsheet as a number.
  const flat = text.replace(/[\t\r\n]+/g, " ").replace(/^\u2212(?=[\d,]+(\.\d+)?%?$)/, "-");
  if (/^[=+\-@]/.test(flat) && !/^[+-]?[\d,]+(\.\d+)?%?$/.test(flat)) return "'" + flat;
  return flat;
}

/** Tab-separated lines, header first, for pasting into a spreadsheet. */
export function excelText(head: string[], rows: Cell[][]): string {
  const clean = excelCell;
  return [head.map(clean).join("\t"), ...rows.map((r) => r.map((c) => clean(cellText(c))).join("\t"))].join("\n");
}

/** A quantity in the base unit: "5 tablets", "1 tablet", "250 g". */
const inUnits = (qty: number, baseUnit: string | null | undefined) => plural(qty, (baseUnit ?? "").toLowerCase()).trim();

/** "Rs 1,234.50", rounded to whole paisa first (cost values are real paisa). */
const moneyRounded = (v: number | null | undefined) => formatMoney(Math.round(v ?? 0));

type Row = Record<string, unknown>;
const n = (v: unknown) => (typeof v === "number" ? v : 0);
const s = (v: unknown) => (v === null || v === undefined ? "" : String(v));

export function categoryTable(rows: Totals["byCategory"], viewProfit: boolean): Table {
  const max = Math.max(0, ...rows.map((r) => r.sales));
  const head = ["Category", "Sales", ...(viewProfit ? ["Profit", "Margin"] : []), "Share"];
  const body = rows.map((r) => [
    r.category,
    formatMoney(r.sales),
    ...(viewProfit ? [formatMoney(r.profit), r.sales === 0 ? "—" : `${roundHalfUp(((r.profit ?? 0) / r.sales) * 100)}%`] : []),
    { bar: r.sales, max },
  ]);
  return { head, rows: body, numeric: viewProfit ? [1, 2, 3] : [1] };
}

const ENTRY_KINDS: Record<string, string> = {
  sale: "Sale",
  purchase: "Received",
  sale_return: "Return",
  adjustment: "Adjustment",
  opening: "Opening",
};

export function entryKind(kind: string): string {
  return Object.prototype.hasOwnProperty.call(ENTRY_KINDS, kind) ? ENTRY_KINDS[kind] : kind;
}

/** The table of a kind the report command answers with rows; null for an unknown kind. */
export function kindTable(kind: string, rows: Row[], viewProfit: boolean, now: Date = new Date()): Table | null {
  switch (kind) {
    case "staff":
      return {
        head: ["Staff", "Role", "Bills", "Sales", "Discounts", "Refunds", "Refunded"],
        rows: rows.map((r) => [s(r.name), s(r.role), n(r.bills), formatMoney(n(r.sales)), formatMoney(n(r.discounts)), n(r.refunds), formatMoney(n(r.refundTotal))]),
        numeric: [2, 3, 4, 5, 6],
      };
    case "generic": {
      const max = Math.max(0, ...rows.map((r) => n(r.sales)));
      return {
        head: ["Generic / salt", "Brands sold", "Quantity", "Sales", "Share"],
        // A generic sold in different base units has no one quantity (null).
        rows: rows.map((r) => [s(r.generic), s(r.brands), r.qtyBase === null ? "Mixed units" : inUnits(n(r.qtyBase), s(r.baseUnit)), formatMoney(n(r.sales)), { bar: n(r.sales), max }]),
        numeric: [2, 3],
      };
    }
    case "manufacturer": {
      const max = Math.max(0, ...rows.map((r) => n(r.sales)));
      const total = rows.reduce((a, r) => a + n(r.sales), 0);
      return {
        head: ["Manufacturer", "Products", "Sales", ...(viewProfit ? ["Profit"] : []), "Share"],
        rows: rows.map((r) => [
          s(r.manufacturer),
          n(r.products),
          formatMoney(n(r.sales)),
          ...(viewProfit ? [formatMoney(r.profit as number | null)] : []),
          { bar: n(r.sales), max, text: total === 0 ? "0%" : `${roundHalfUp((n(r.sales) / total) * 100)}%` },
        ]),
        numeric: viewProfit ? [1, 2, 3] : [1, 2],
      };
    }
    case "valuation":
      return {
        head: ["Category", "Products", "At cost", "At sale price", "Expired"],
        rows: rows.map((r) => [s(r.category), n(r.products), moneyRounded(n(r.cost)), moneyRounded(n(r.retail)), n(r.expired) === 0 ? "—" : moneyRounded(n(r.expired))]),
        numeric: [1, 2, 3, 4],
      };
    case "controlled":
      return {
        head: ["When", "Entry", "Medicine", "Batch", "Qty", "Balance", "Reference", "Patient", "Prescriber", "Pharmacist"],
        rows: rows.map((r) => [
          formatWhen(s(r.createdAt), now),
          entryKind(s(r.kind)),
          s(r.name),
          s(r.batchNo),
          formatSigned(n(r.qty)),
          formatCount(n(r.balance)),
          s(r.ref),
          r.patient as string | null,
          r.prescriber as string | null,
          r.pharmacist as string | null,
        ]),
        numeric: [4, 5],
      };
    case "expenses": {
      const max = rows.length > 0 ? n(rows[0].amount) : 0;
      return {
        head: ["Category", "Entries", "Amount", "Share"],
        rows: rows.map((r) => [s(r.category), n(r.count), formatMoney(n(r.amount)), { bar: n(r.amount), max }]),
        numeric: [1, 2],
      };
    }
    case "purchases":
      return {
        head: ["Number", "Supplier", "Supplier invoice", "Date", "Total"],
        rows: rows.map((r) => [s(r.number), s(r.supplier), r.invoiceNo as string | null, formatDate(s(r.date)), formatMoney(n(r.total))]),
        numeric: [4],
      };
    case "prescriptions":
      return {
        head: ["Doctor", "Prescriptions", "Times dispensed", "Sales"],
        rows: rows.map((r) => [s(r.doctor), n(r.prescriptions), n(r.dispensed), formatMoney(n(r.sales))]),
        numeric: [1, 2, 3],
      };
    default:
      return null;
  }
}

/** The figures shown above a kind's table, if it has any. */
export function kindFigures(kind: string, rows: Row[]): Figure[] {
  switch (kind) {
    case "valuation": {
      const cost = rows.reduce((a, r) => a + n(r.cost), 0);
      const retail = rows.reduce((a, r) => a + n(r.retail), 0);
      const expired = rows.reduce((a, r) => a + n(r.expired), 0);
      return [
        ["At cost", formatMoneyShort(Math.round(cost)), "What the stock cost you"],
        ["At sale price", formatMoneyShort(Math.round(retail)), "If everything sold"],
        ["Potential profit", formatMoneyShort(Math.round(retail - cost)), retail === 0 ? "" : `${roundHalfUp(((retail - cost) / retail) * 100)}% margin`],
        ["Expired stock", formatMoney(Math.round(expired)), "Included in cost"],
      ];
    }
    case "expenses":
      return [["Expenses", formatMoney(rows.reduce((a, r) => a + n(r.amount), 0)), plural(rows.reduce((a, r) => a + n(r.count), 0), "entry")]];
    case "purchases":
      return [["Bought", formatMoney(rows.reduce((a, r) => a + n(r.total), 0)), plural(rows.length, "bill")]];
    default:
      return [];
  }
}

// ---- the three kinds built from other lists ----

/** A row of expiry_rows, as the expiry report reads it. */
export type ExpiryListRow = Pick<ExpiryRow, "productName" | "strength" | "batchNo" | "expDate" | "qty" | "baseUnit" | "value">;

export function expiryTable(rows: ExpiryListRow[], viewProfit: boolean): Table {
  return {
    head: ["Product", "Batch", "Expiry", "Quantity", ...(viewProfit ? ["Value at cost"] : []), "Status"],
    rows: rows.map((r) => [
      r.strength ? `${r.productName} ${r.strength}` : r.productName,
      r.batchNo,
      formatDate(r.expDate),
      `${inUnits(r.qty, r.baseUnit)}`,
      ...(viewProfit ? [moneyRounded(r.value)] : []),
      { widget: "expiry", date: r.expDate },
    ]),
    numeric: viewProfit ? [3, 4] : [3],
  };
}

/** A customer of list_customers, as the balances report reads it. */
export type BalanceRow = Pick<Customer, "name" | "phone" | "visits" | "lifetime" | "balance">;

export function customersReport(rows: BalanceRow[]): { figure: Figure; table: Table } | null {
  const owing = rows.filter((r) => r.balance !== 0);
  if (owing.length === 0) return null;
  const owed = owing.reduce((a, r) => a + Math.max(0, r.balance), 0);
  return {
    figure: ["Owed by customers", formatMoney(owed), plural(owing.length, "account")],
    table: {
      head: ["Customer", "Phone", "Visits", "Spent in total", "Owes"],
      rows: owing.map((r) => [r.name, r.phone, r.visits, formatMoney(r.lifetime), formatMoney(r.balance)]),
      numeric: [2, 3, 4],
    },
  };
}

/** A supplier of list_suppliers, as the payables report reads it. */
export type PayableListRow = Pick<Supplier, "name" | "termsDays" | "nextDue" | "payable">;

export function suppliersTable(rows: PayableListRow[]): Table | null {
  const owed = rows.filter((r) => r.payable !== 0);
  if (owed.length === 0) return null;
  return {
    head: ["Supplier", "Terms", "Next due", "You owe"],
    rows: owed.map((r) => [r.name, r.termsDays ? plural(r.termsDays, "day") : "On delivery", formatDate(r.nextDue), formatMoney(r.payable)]),
    numeric: [3],
  };
}

export interface MovementResult {
  fast: { id: string; name: string; sales: number; qtyBase: number; baseUnit: string }[];
  slow: { id: string; name: string; sold: number; stock: number; baseUnit: string }[];
  dead: { id: string; name: string; stock: number; value: number | null; lastSale: string | null; baseUnit: string }[];
}

export interface MovementPanel {
  title: string;
  note: string;
  items: { id: string; name: string; line: string }[];
}

export function movementPanels(m: MovementResult, viewProfit: boolean): MovementPanel[] {
  return [
    {
      title: "Fast moving",
      note: "Top sellers by value, last 30 days",
      items: (m.fast ?? []).map((r) => ({ id: r.id, name: r.name, line: `${formatMoney(r.sales)} · ${inUnits(r.qtyBase, r.baseUnit)}` })),
    },
    {
      title: "Slow moving",
      note: "Sold less than a quarter of stock in 30 days",
      items: (m.slow ?? []).map((r) => ({ id: r.id, name: r.name, line: `${formatCount(r.sold)} sold · ${inUnits(r.stock, r.baseUnit)} in stock` })),
    },
    {
      title: "Dead stock",
      note: "No sale in 60 days",
      items: (m.dead ?? []).map((r) => ({
        id: r.id,
        name: r.name,
        line:
          `${inUnits(r.stock, r.baseUnit)}` +
          (viewProfit ? ` · ${moneyRounded(r.value)}` : "") +
          ` · last sold ${r.lastSale ? formatDate(r.lastSale) : "never"}`,
      })),
    },
  ];
}

export const CONTROLLED_NOTE =
  "Every receipt, sale, return and adjustment of controlled medicines with patient, prescriber and approving pharmacist. Entries can't be changed or deleted. Balance is the stock after each entry.";
