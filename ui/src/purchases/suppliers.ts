// What the supplier screens work out from the list and what the editor and the payment dialog send.
import { daysFromToday, formatDayMonth, formatMoney, parseMoney, plural } from "../shared/format";
import type { PurchaseRow, Supplier, SupplierInput } from "./types";

export interface SupplierFigures {
  owe: number;
  oweCount: number;
  due7: number;
  due7Names: string[];
  boughtYtd: number;
  count: number;
}

function dueSoon(s: Supplier): boolean {
  return s.payable > 0 && !!s.nextDue && daysFromToday(s.nextDue) <= 7;
}

export function supplierFigures(list: Supplier[]): SupplierFigures {
  const owing = list.filter((s) => s.payable > 0);
  const due = list.filter(dueSoon);
  return {
    owe: owing.reduce((sum, s) => sum + s.payable, 0),
    oweCount: owing.length,
    due7: due.reduce((sum, s) => sum + s.payable, 0),
    due7Names: due.slice(0, 2).map((s) => s.name),
    boughtYtd: list.reduce((sum, s) => sum + s.boughtYtd, 0),
    count: list.length,
  };
}

export function termsText(termsDays: number): string {
  return termsDays !== 0 ? plural(termsDays, "day") : "On delivery";
}

/** The "Due" badge of a supplier row; null shows a muted dash. */
export function dueBadge(s: Pick<Supplier, "payable" | "nextDue">): { kind: "danger" | "warn" | null; text: string } | null {
  if (s.payable <= 0 || !s.nextDue) return null;
  const days = daysFromToday(s.nextDue);
  const kind = days < 0 ? "danger" : days <= 3 ? "warn" : null;
  const when = days < 0 ? `${plural(-days, "day")} late` : `in ${plural(days, "day")}`;
  return { kind, text: formatDayMonth(s.nextDue) + " · " + when };
}

export const supplierLedgerLabels: Record<string, string> = {
  bill: "Bill",
  payment: "Payment",
  opening: "Opening balance",
  return: "Return",
  adjustment: "Adjustment",
};

export function ledgerLabel(kind: string): string {
  return supplierLedgerLabels[kind] ?? kind;
}

export interface SupplierForm {
  name: string;
  phone: string;
  contactPerson: string;
  address: string;
  terms: string;
  notes: string;
  opening: string;
}

export function supplierForm(s: Supplier | null): SupplierForm {
  if (!s) return { name: "", phone: "", contactPerson: "", address: "", terms: "7", notes: "", opening: "" };
  return {
    name: s.name,
    phone: s.phone ?? "",
    contactPerson: s.contactPerson ?? "",
    address: s.address ?? "",
    terms: String(s.termsDays),
    notes: s.notes ?? "",
    opening: "",
  };
}

/** What the terms field keeps of typed text. */
export function termsChars(text: string): string {
  return text.replace(/\D/g, "");
}

const orNull = (t: string) => (t === "" ? null : t);

export function supplierInput(form: SupplierForm, editing: Supplier | null): SupplierInput {
  return {
    id: editing ? editing.id : null,
    name: form.name,
    phone: orNull(form.phone),
    contactPerson: orNull(form.contactPerson),
    address: orNull(form.address),
    termsDays: form.terms === "" ? 0 : parseInt(form.terms, 10),
    notes: orNull(form.notes),
    openingBalance: editing ? null : parseMoney(form.opening),
  };
}

export function canSaveSupplier(form: SupplierForm): boolean {
  return form.name.trim() !== "";
}

/** The payable in rupees as a plain number for the amount box (1234.5 for Rs 1,234.50). */
export function payableText(payable: number): string {
  return String(payable / 100);
}

export function paymentToast(amount: number, name: string, balance: number): string {
  return `Payment of ${formatMoney(amount)} to ${name} recorded. Balance ${formatMoney(balance)}.`;
}

/** The supplier's own purchases among the rows read for it, the first 15. */
export function supplierPurchases(rows: PurchaseRow[], supplierId: string): PurchaseRow[] {
  return rows.filter((r) => r.supplierId === supplierId).slice(0, 15);
}

/** Where a purchase opens: drafts in the order editor, everything else in receiving. */
export function purchaseRoute(p: Pick<PurchaseRow, "id" | "status">): [string, Record<string, string>] {
  return [p.status === "draft" ? "order" : "receive", { id: p.id }];
}

export function purchaseDate(p: Pick<PurchaseRow, "invoiceDate" | "orderDate" | "createdAt">): string {
  return p.invoiceDate ?? p.orderDate ?? p.createdAt;
}
