// The expiry screen's buckets, its copied list and its months chart.
import { MONTHS, localDate } from "../shared/format";
import { expiryBucket, type ExpiryBucket } from "./display";
import type { ExpiryRow } from "./types";

export const BUCKETS: { key: ExpiryBucket; label: string; colour: "danger" | "warn" | "ok"; hint: string }[] = [
  { key: "expired", label: "Expired", colour: "danger", hint: "remove from shelf" },
  { key: "d30", label: "Within 30 days", colour: "warn", hint: "sell first or return" },
  { key: "d90", label: "31 to 90 days", colour: "warn", hint: "watch" },
  { key: "ok", label: "Healthy", colour: "ok", hint: "more than 90 days left" },
];

export function isBucket(v: string | undefined): v is ExpiryBucket {
  return BUCKETS.some((b) => b.key === v);
}

export const rowName = (r: Pick<ExpiryRow, "productName" | "strength">) => (r.strength ? `${r.productName} ${r.strength}` : r.productName);

/** One quoted field; text a spreadsheet would take for a formula gets a leading apostrophe. */
export function csvField(value: string | number): string {
  let t = String(value);
  if (typeof value === "string" && /^[=+\-@]/.test(t)) t = "'" + t;
  return '"' + t.replace(/"/g, '""') + '"';
}

export function copyText(rows: ExpiryRow[]): string {
  const lines = rows.map((r) => [rowName(r), r.batchNo, r.expDate, r.qty, r.supplierName ?? ""].map(csvField).join(","));
  return ["Product,Batch,Expiry,Quantity,Supplier", ...lines].join("\n");
}

export function byBucket(rows: ExpiryRow[]): Record<ExpiryBucket, ExpiryRow[]> {
  const out: Record<ExpiryBucket, ExpiryRow[]> = { expired: [], d30: [], d90: [], ok: [] };
  for (const r of rows) out[expiryBucket(r.expDate)].push(r);
  return out;
}

/** Totals of the current month and the 11 after it, by value or by quantity. */
export function monthTotals(rows: ExpiryRow[], byValue: boolean, now: Date = new Date()): { month: string; name: string; total: number }[] {
  return Array.from({ length: 12 }, (_, i) => {
    const d = new Date(now.getFullYear(), now.getMonth() + i, 1);
    const month = localDate(d).slice(0, 7);
    const total = rows.filter((r) => r.expDate.startsWith(month)).reduce((s, r) => s + (byValue ? r.value : r.qty), 0);
    return { month, name: MONTHS[d.getMonth()], total };
  });
}
