import { plural } from "../shared/format";
// How the adjust-stock dialog reads what was typed.

export const REASONS = [
  "Damaged",
  "Expired, removed from shelf",
  "Count correction",
  "Lost / theft",
  "Free sample given",
  "Found extra stock",
] as const;

/** What the quantity field keeps of typed text. */
export function adjustChars(text: string): string {
  return text.replace(/[^0-9+]/g, "");
}

export function adjustAdds(reason: string, text: string): boolean {
  return reason === "Found extra stock" || (reason === "Count correction" && text.startsWith("+"));
}

export function adjustAmount(text: string): number {
  const digits = text.replace(/\D/g, "");
  return digits === "" ? 0 : parseInt(digits, 10);
}

/** The signed quantity sent: negative when removing. */
export function adjustQty(reason: string, text: string): number {
  const n = adjustAmount(text);
  return adjustAdds(reason, text) ? n : -n;
}

export function adjustToast(adds: boolean, amount: number, baseUnit: string, batchNo: string): string {
  return `${adds ? "Added" : "Removed"} ${plural(amount, baseUnit.toLowerCase())} ${adds ? "to" : "from"} batch ${batchNo}. Recorded in the audit log.`;
}
