// What the transfer screen works out: badges, the incoming notice, and what a new transfer sends.
import { formatCount, formatMonth, plural } from "../shared/format";
import type { Batch } from "../products";
import type { Branch, TransferInput, TransferSummary } from "./types";

export const transferStatusLabels: Record<string, { label: string; kind: "info" | "ok" | null }> = {
  in_transit: { label: "On the way", kind: "info" },
  received: { label: "Received", kind: "ok" },
  cancelled: { label: "Cancelled", kind: null },
};

export function statusLabel(status: string): { label: string; kind: "info" | "ok" | null } {
  return transferStatusLabels[status] ?? { label: status, kind: null };
}

export function transferBadge(t: Pick<TransferSummary, "direction" | "status">): { label: string; kind: "warn" | "info" | "ok" | null } {
  if (t.direction === "in" && t.status === "in_transit") return { label: "To receive", kind: "warn" };
  return statusLabel(t.status);
}

export function incomingCount(rows: TransferSummary[]): number {
  return rows.filter((t) => t.direction === "in" && t.status === "in_transit").length;
}

export function incomingText(n: number): string {
  return (n === 1 ? "One transfer is" : `${n} transfers are`) + " on the way to this branch. Open it and press Received when the stock arrives.";
}

export function branchSides(branches: Branch[]): { here: Branch | undefined; others: Branch[] } {
  return { here: branches.find((b) => b.thisBranch), others: branches.filter((b) => !b.thisBranch) };
}

export function headerText(here: Branch | undefined): string {
  return (
    "Move stock between branches. Stock leaves " +
    (here?.name ?? "this branch") +
    " when you send it and arrives when the other branch confirms. Works offline; the other branch sees it after both computers sync."
  );
}

export interface NewTransferLine {
  productId: string;
  baseUnit: string;
  label: string;
  batchId: string;
  qty: string;
}

export const qtyDigits = (t: string) => t.replace(/\D/g, "");

function whole(t: string): number {
  const n = parseInt(t, 10);
  return Number.isFinite(n) ? n : 0;
}

export function canSend(branchId: string, lines: NewTransferLine[]): boolean {
  return branchId !== "" && lines.length > 0 && lines.every((l) => l.batchId !== "" && whole(l.qty) > 0);
}

export function transferInput(branchId: string, lines: NewTransferLine[], note: string): TransferInput {
  const n = note.trim();
  return {
    toBranchId: branchId,
    lines: lines.map((l) => ({ productId: l.productId, batchId: l.batchId, qtyBase: whole(l.qty) })),
    note: n === "" ? null : n,
  };
}

/** This branch's batches with stock, in the order the product query gives them. */
export function stockedBatches(all: Batch[]): Batch[] {
  return all.filter((b) => b.qty > 0);
}

export function batchOption(b: Batch, unit: string): string {
  return `${b.batchNo} · ${plural(b.qty, unit)}` + (b.expDate ? " · exp " + formatMonth(b.expDate) : "");
}

export function overStock(qty: string, batch: Batch | undefined): string | null {
  return batch && whole(qty) > batch.qty ? "Only " + formatCount(batch.qty) : null;
}
