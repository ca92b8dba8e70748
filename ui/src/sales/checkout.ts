// The rules of the checkout: what must be settled before payment, which
// payments each method sends, and the retry loop that asks for approvals.
import { findUnit, productLabel } from "../products";
import { CommandError } from "../shared/api";
import { parseMoney, plural } from "../shared/format";
import type { Approval } from "../shared/types";
import { allergyMatch } from "../customers";
import type { PaymentInput, SaleDetail } from "./sellTypes";
import type { Cart, CartCustomer, CartLine } from "../shared/cart/types";

export type MethodCode = "cash" | "card" | "wallet" | "account" | "split";

export const checkoutMethods: { code: MethodCode; label: string; key: string }[] = [
  { code: "cash", label: "Cash", key: "1" },
  { code: "card", label: "Card", key: "2" },
  { code: "wallet", label: "JazzCash / Easypaisa", key: "3" },
  { code: "account", label: "On account (udhaar)", key: "4" },
  { code: "split", label: "Cash + card", key: "5" },
];

/** Label of a stored payment's method on the done step; unknown codes show as they are. */
export function methodLabel(code: string): string {
  return checkoutMethods.find((m) => m.code === code)?.label ?? code;
}

/** Money typed into a field; unreadable text counts as 0. */
export const typedPaisa = (text: string): number => parseMoney(text) ?? 0;

export interface PayTexts {
  cash: string;
  splitCash: string;
  reference: string;
}

const refOrNull = (text: string): string | null => (text.trim() === "" ? null : text.trim());

export function paymentsFor(method: MethodCode, total: number, t: PayTexts): PaymentInput[] {
  switch (method) {
    case "cash": {
      const tendered = t.cash.trim() === "" ? total : typedPaisa(t.cash);
      return [{ method: "cash", amount: total, tendered, reference: null }];
    }
    case "card":
      return [{ method: "card", amount: total, tendered: null, reference: refOrNull(t.reference) }];
    case "wallet":
      return [{ method: "wallet", amount: total, tendered: null, reference: refOrNull(t.reference) }];
    case "account":
      return [{ method: "account", amount: total, tendered: null, reference: null }];
    case "split": {
      const cash = Math.min(Math.max(typedPaisa(t.splitCash), 0), total);
      const out: PaymentInput[] = [];
      if (cash > 0) out.push({ method: "cash", amount: cash, tendered: cash, reference: null });
      if (total - cash > 0) out.push({ method: "card", amount: total - cash, tendered: null, reference: refOrNull(t.reference) });
      return out;
    }
  }
}

export function paymentValid(method: MethodCode, total: number, t: PayTexts, customer: CartCustomer | null): boolean {
  switch (method) {
    case "cash":
      return t.cash.trim() === "" || typedPaisa(t.cash) >= total;
    case "account":
      return !!customer?.creditAllowed;
    case "split":
      return Math.min(typedPaisa(t.splitCash), total) >= 0;
    default:
      return true;
  }
}

/** Quick cash amounts: exact, then the next Rs 100, 500 and 1,000, and Rs 5,000; none below the total, no repeats, at most four. */
export function quickCash(total: number): number[] {
  const up = (step: number) => Math.ceil(total / step) * step;
  const out: number[] = [];
  for (const v of [total, up(10_000), up(50_000), up(100_000), 500_000]) {
    if (v >= total && !out.includes(v) && out.length < 4) out.push(v);
  }
  return out;
}

/** Half the total in whole rupees: where the split's cash part starts. */
export const halfInRupees = (total: number): number => Math.round(total / 200) * 100;

export interface SerialNeed {
  index: number;
  line: CartLine;
  needed: number;
}

export interface CheckNeeds {
  rxLines: CartLine[];
  controlledLines: CartLine[];
  allergyLines: CartLine[];
  allergyOpen: CartLine[];
  pharmacistNeeded: boolean;
  serialLines: SerialNeed[];
  serialsComplete: boolean;
}

export function checkNeeds(cart: Cart, mayApproveControlled: boolean): CheckNeeds {
  const rxLines = cart.lines.filter((l) => l.product.rxRequired);
  const controlledLines = cart.lines.filter((l) => !!l.product.controlled);
  const allergyLines = cart.lines.filter((l) => allergyMatch(cart.customer?.allergies, l.product.allergyClass));
  const allergyOpen = allergyLines.filter((l) => !l.overrideNote);
  const serialLines: SerialNeed[] = [];
  cart.lines.forEach((line, index) => {
    if (!line.product.trackSerial) return;
    const factor = line.product.units.find((u) => u.name === line.unitName)?.factor ?? 1;
    serialLines.push({ index, line, needed: line.qty * factor });
  });
  const serialsComplete = serialLines.every((s) => (s.line.serials ?? []).filter((x) => x.trim() !== "").length === s.needed);
  return {
    rxLines,
    controlledLines,
    allergyLines,
    allergyOpen,
    pharmacistNeeded: (controlledLines.length > 0 || allergyLines.length > 0) && !mayApproveControlled,
    serialLines,
    serialsComplete,
  };
}

/** The serials a text area holds: one per line, trimmed, at most needed + 1 entries. */
export function serialsFromText(text: string, needed: number): string[] {
  return text
    .split(/\r?\n/)
    .map((s) => s.trim())
    .slice(0, needed + 1);
}

export interface CheckState {
  paperTick: boolean;
  pharmacist: string;
  pin: string;
}

export function canContinue(cart: Cart, needs: CheckNeeds, s: CheckState): boolean {
  const rxOk = needs.rxLines.length === 0 || !!cart.rx || !!cart.rxNote || s.paperTick;
  const pharmacistOk = !needs.pharmacistNeeded || (s.pharmacist !== "" && s.pin.length >= 4);
  const patientOk = needs.controlledLines.length === 0 || !!cart.customer;
  return rxOk && pharmacistOk && patientOk && needs.allergyOpen.length === 0 && needs.serialsComplete;
}

export function startsInCheck(cart: Cart, needs: CheckNeeds): boolean {
  return (
    (needs.rxLines.length > 0 && !cart.rx && !cart.rxNote) ||
    needs.pharmacistNeeded ||
    (needs.controlledLines.length > 0 && !cart.customer) ||
    !needs.serialsComplete
  );
}

export type CheckField = "serials" | "paper" | "patient" | "pin" | null;

/** The first thing the check step asks to be filled, in the order its panels show; that field takes the focus. */
export function firstToFill(cart: Cart, needs: CheckNeeds, s: CheckState): CheckField {
  if (!needs.serialsComplete) return "serials";
  if (needs.rxLines.length > 0 && !cart.rx && !cart.rxNote && !s.paperTick) return "paper";
  if (needs.controlledLines.length > 0 && !cart.customer) return "patient";
  if (needs.pharmacistNeeded && !(s.pharmacist !== "" && s.pin.length >= 4)) return "pin";
  return null;
}

/** "{label} × {qty} {unit}" of a line, as the pharmacist panel lists it. */
export function pharmacistItem(line: CartLine): string {
  const unit = findUnit(line.product, line.unitName)?.name ?? line.unitName;
  return `${productLabel(line.product)} × ${plural(line.qty, unit.toLowerCase())}`;
}

/**
 * The permission an approval refusal can be answered with: the discount
 * limit and the price change only. Any other refusal (a manager needed to
 * sell, a pharmacist) is shown as it is.
 */
export function approvalPermission(text: string): "change_price" | "discount_over_limit" | null {
  const t = text.toLowerCase();
  if (t.includes("pharmacist")) return null;
  if (t.includes("price")) return "change_price";
  if (t.includes("discount")) return "discount_over_limit";
  return null;
}

export const MAX_ATTEMPTS = 3;

export type CompleteOutcome =
  | { kind: "done"; sale: SaleDetail; approval: Approval | null }
  | { kind: "failed"; error: unknown; approval: Approval | null }
  | { kind: "cancelled"; approval: Approval | null };

/**
 * Sends the sale, at most three times in all: a refusal that a manager's PIN
 * can lift asks for one and sends the same body again with it.
 */
export async function completeWithApprovals(
  send: (approval: Approval | null) => Promise<SaleDetail>,
  ask: (message: string, permission: string) => Promise<Approval | null>,
  approval: Approval | null,
): Promise<CompleteOutcome> {
  let current = approval;
  for (let attempt = 1; ; attempt++) {
    try {
      return { kind: "done", sale: await send(current), approval: current };
    } catch (e) {
      const permission = e instanceof CommandError && e.code === "approval_required" ? approvalPermission(e.text) : null;
      if (!permission || attempt >= MAX_ATTEMPTS) return { kind: "failed", error: e, approval: current };
      const answer = await ask((e as CommandError).text, permission);
      if (!answer) return { kind: "cancelled", approval: current };
      current = answer;
    }
  }
}
