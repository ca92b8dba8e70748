// The customer editor's and the payment dialog's form rules.
import { formatMoney, parseMoney } from "../shared/format";
import type { Customer, CustomerInput } from "./types";

export const customerTagChoices = ["Regular", "Senior", "Diabetic", "Asthma", "Heart patient", "Monthly refill", "Clinic", "Staff"];

export interface CustomerForm {
  name: string;
  phone: string;
  allergies: string;
  tags: string[];
  creditAllowed: boolean;
  priceTier: "retail" | "wholesale";
  opening: string;
  notes: string;
}

export function formFor(c: Customer | "new"): CustomerForm {
  if (c === "new") return { name: "", phone: "", allergies: "", tags: [], creditAllowed: false, priceTier: "retail", opening: "", notes: "" };
  return {
    name: c.name,
    phone: c.phone ?? "",
    allergies: c.allergies ?? "",
    tags: [...c.tags],
    creditAllowed: c.creditAllowed,
    priceTier: c.priceTier === "wholesale" ? "wholesale" : "retail",
    opening: "",
    notes: c.notes ?? "",
  };
}

/** A tag chip adds the tag at the end, or takes it off. */
export function toggleTag(tags: string[], tag: string): string[] {
  return tags.includes(tag) ? tags.filter((t) => t !== tag) : [...tags, tag];
}

const orNull = (text: string) => (text.trim() === "" ? null : text);

export function customerInput(form: CustomerForm, editing: Customer | null): CustomerInput {
  return {
    id: editing?.id ?? null,
    name: form.name,
    phone: orNull(form.phone),
    allergies: orNull(form.allergies),
    tags: form.tags,
    creditAllowed: form.creditAllowed,
    priceTier: form.priceTier,
    notes: orNull(form.notes),
    openingBalance: editing ? null : parseMoney(form.opening),
  };
}

export const canSaveCustomer = (form: CustomerForm) => form.name.trim() !== "";

/** What the payment dialog's amount starts at: what is owed, in rupees, never below 0. */
export function initialPaymentText(balance: number): string {
  return String(Math.max(0, balance) / 100);
}

/** The amount to send, or null while the button stays disabled (empty, 0, not a number). */
export function paymentAmount(text: string): number | null {
  const v = parseMoney(text);
  return v === null || v === 0 ? null : v;
}

export function paymentToast(amount: number, name: string, balance: number): string {
  return `${formatMoney(amount)} received from ${name}. Balance ${formatMoney(balance)}.`;
}

export const paymentMethods: [string, string][] = [
  ["cash", "Cash"],
  ["bank", "Bank transfer"],
  ["wallet", "JazzCash / Easypaisa"],
];
