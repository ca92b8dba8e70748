// Stored bills as the bill look-up sends them, the names of payment methods,
// the history periods and the arithmetic of the return dialog.
import { addDays, formatCount, localDate, plural } from "../shared/format";

export type { SaleDetail, SaleLineDetail as SaleLine, SalePaymentDetail as SalePayment } from "./sellTypes";
import type { SaleLineDetail as SaleLine } from "./sellTypes";

export interface SaleRow {
  id: string;
  invoiceNo: string;
  createdAt: string;
  customerId: string | null;
  customerName: string | null;
  items: number;
  total: number;
  methods: string;
  userName: string;
  returned: number;
}

export interface SalesList {
  rows: SaleRow[];
  count: number;
  total: number;
}

export const paymentMethodNames: Record<string, string> = {
  cash: "Cash",
  card: "Card",
  wallet: "JazzCash / Easypaisa",
  account: "On account",
  bank: "Bank transfer",
  cheque: "Cheque",
};

export function methodName(code: string): string {
  return Object.prototype.hasOwnProperty.call(paymentMethodNames, code) ? paymentMethodNames[code] : code;
}

/** "cash, card" → "Cash + Card"; empty pieces dropped, unknown codes kept. */
export function formatPaymentMethods(methods: string | null | undefined): string {
  return (methods ?? "")
    .split(",")
    .map((m) => m.trim())
    .filter((m) => m !== "")
    .map(methodName)
    .join(" + ");
}

export type Period = "today" | "yesterday" | "7" | "30" | "custom";

export function periodRange(period: Period, today: string, from: string, to: string): { from: string; to: string } {
  switch (period) {
    case "today":
      return { from: today, to: today };
    case "yesterday":
      return { from: addDays(today, -1), to: addDays(today, -1) };
    case "7":
      return { from: addDays(today, -6), to: today };
    case "30":
      return { from: addDays(today, -29), to: today };
    default:
      return { from, to };
  }
}

/** The line under the history list: count, sum and how many are shown. */
export function historySummary(list: SalesList, money: (p: number) => string): string {
  const head = `${plural(list.count, "bill")} · ${money(list.total)}`;
  return list.count > list.rows.length ? `${head} · showing the latest ${list.rows.length}` : head;
}

export function todayLocal(): string {
  return localDate();
}

// Return dialog arithmetic.

export interface ReturnRow {
  sold: number;
  left: number;
  quantity: number;
  amount: number;
}

/** Digits of what was typed; everything else is dropped. */
export function qtyChars(text: string): string {
  return text.replace(/\D/g, "");
}

/** What one bill line gives back for the typed quantity (empty reads as 0). */
export function returnRow(line: Pick<SaleLine, "qty" | "unitFactor" | "returnedBase" | "total">, typed: string): ReturnRow {
  const sold = line.qty * line.unitFactor;
  const left = Math.max(sold - line.returnedBase, 0);
  const n = typed === "" ? 0 : parseInt(typed, 10);
  const quantity = Math.min(Number.isFinite(n) ? n : 0, left);
  const amount = sold > 0 ? Math.floor((line.total * quantity) / sold + 0.5) : 0;
  return { sold, left, quantity, amount };
}

/** The item cell's second line: "2 Strips (20 tablets) · 5 already returned". */
export function returnItemSub(line: Pick<SaleLine, "qty" | "unitName" | "unitFactor" | "baseUnit" | "returnedBase">): string {
  let out = plural(line.qty, line.unitName);
  if (line.unitFactor > 1) out += ` (${plural(line.qty * line.unitFactor, line.baseUnit.toLowerCase())})`;
  if (line.returnedBase > 0) out += ` · ${formatCount(line.returnedBase)} already returned`;
  return out;
}

/** Whole days since the bill, rounded down. */
export function billAgeDays(createdAt: string, now: Date = new Date()): number {
  return Math.max(Math.floor((now.getTime() - new Date(createdAt).getTime()) / 86_400_000), 0);
}

export type RefundMethod = "cash" | "original" | "credit";

export function refundHow(method: RefundMethod): string {
  return method === "credit" ? "credited to the customer" : method === "cash" ? "in cash" : "to the original payment";
}

export const RETURN_REASONS = ["Not needed", "Wrong medicine given", "Doctor changed prescription", "Damaged / defective", "Expired at sale"];
