// The customer picker's rules: what "New customer" takes from the search text,
// what Enter picks, and the toast for a customer attached at the till.
import type { Customer } from "./types";

/** A search text with at least 7 digits is a mobile number; anything else a name. */
export function prefillFromSearch(text: string): { name: string; phone: string } {
  const digits = text.replace(/[^0-9]/g, "").length;
  return digits >= 7 ? { name: "", phone: text.trim() } : { name: text.trim(), phone: "" };
}

/** Enter picks only when exactly one customer is listed. */
export function pickOnEnter(rows: Customer[]): Customer | null {
  return rows.length === 1 ? rows[0] : null;
}

export function attachedToast(c: Pick<Customer, "name" | "allergies">): string {
  const allergy = c.allergies?.trim() ? ` Allergy on file: ${c.allergies}.` : "";
  return `${c.name} attached to this sale.${allergy}`;
}

/** The line under a result: phone and visits, then any allergy. */
export function resultSubline(c: Pick<Customer, "phone" | "visits" | "allergies">): string {
  const head = [c.phone ?? "", `${c.visits} visits`].filter(Boolean).join(" · ");
  return c.allergies?.trim() ? `${head} · Allergy: ${c.allergies}` : head;
}
