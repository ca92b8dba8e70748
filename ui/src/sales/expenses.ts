// The expenses screen's rules: months, the category split and the form's
// starting values.
import { MONTHS, localDate, moneyInputText, parseMoney } from "../shared/format";

export interface Expense {
  id: string;
  date: string;
  category: string;
  description: string | null;
  amount: number;
  paidFrom: string;
  userName: string | null;
}

export const EXPENSE_CATEGORIES = [
  "Rent",
  "Salaries",
  "Electricity",
  "Gas & water",
  "Internet & phone",
  "Generator fuel",
  "Supplies",
  "Maintenance",
  "Cleaning",
  "Transport",
  "Taxes & fees",
  "Other",
];

export const PAID_FROM: [string, string][] = [
  ["cash", "Cash drawer"],
  ["bank", "Bank"],
  ["owner", "Owner paid"],
];

export function paidFromLabel(code: string): string {
  return PAID_FROM.find(([c]) => c === code)?.[1] ?? code;
}

export function currentMonth(at: Date = new Date()): string {
  return localDate(at).slice(0, 7);
}

/** "2025-01" moved by `delta` months. */
export function shiftMonth(month: string, delta: number): string {
  const [y, m] = month.split("-").map((x) => parseInt(x, 10));
  const index = y * 12 + (m - 1) + delta;
  const year = Math.floor(index / 12);
  return `${String(year).padStart(4, "0")}-${String(index - year * 12 + 1).padStart(2, "0")}`;
}

export function monthTitle(month: string): string {
  const [y, m] = month.split("-").map((x) => parseInt(x, 10));
  return `${MONTHS[m - 1]} ${y}`;
}

const OPACITY = [1, 0.75, 0.55, 0.4, 0.3, 0.22, 0.16, 0.12, 0.1, 0.08];

export interface CategoryShare {
  category: string;
  total: number;
  opacity: number;
}

/** Totals per category, largest first; ties keep the order of first appearance. */
export function categorySplit(rows: Pick<Expense, "category" | "amount">[]): CategoryShare[] {
  const totals = new Map<string, number>();
  for (const r of rows) totals.set(r.category, (totals.get(r.category) ?? 0) + r.amount);
  return [...totals.entries()]
    .map(([category, total], first) => ({ category, total, first }))
    .sort((a, b) => b.total - a.total || a.first - b.first)
    .map(({ category, total }, rank) => ({ category, total, opacity: OPACITY[Math.min(rank, OPACITY.length - 1)] }));
}

export interface ExpenseFormState {
  amount: string;
  category: string;
  description: string;
  paidFrom: string;
  date: string;
}

export function formStart(expense: Expense | null, mayExpenses: boolean, today: string = localDate()): ExpenseFormState {
  if (!expense) return { amount: "", category: "Electricity", description: "", paidFrom: mayExpenses ? "bank" : "cash", date: today };
  return {
    amount: moneyInputText(expense.amount),
    category: expense.category,
    description: expense.description ?? "",
    paidFrom: expense.paidFrom,
    date: expense.date,
  };
}

/** The save request, or null when the amount is missing or 0. */
export function expenseInput(form: ExpenseFormState, id: string | null) {
  const amount = parseMoney(form.amount);
  if (amount === null || amount === 0) return null;
  const description = form.description.trim();
  return { id, date: form.date, category: form.category, description: description === "" ? null : description, amount, paidFrom: form.paidFrom };
}
