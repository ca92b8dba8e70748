// The receiving form's lines, checks, totals and what it sends; the arithmetic mirrors the back end's.
import { formatCount, formatMoney, localDate, moneyInputText, parseMoney, plural } from "../shared/format";
import { productLabel } from "../products";
import type { Product } from "../products";
import { largestUnit } from "./orders";
import type { PurchaseDetailLine, ReceiveInput } from "./types";

export interface ReceiveUnit {
  name: string;
  factor: number;
  price: number;
}

export interface ReceiveLine {
  key: string;
  productId: string;
  name: string;
  manufacturer: string | null;
  trackExpiry: boolean;
  units: ReceiveUnit[];
  unitName: string;
  qtyOrdered: number | null;
  qty: string;
  bonus: string;
  batchNo: string;
  mfg: string;
  exp: string;
  cost: string;
  price: string;
  /** The product could not be read: the line is shown but the bill can't be saved. */
  missing?: boolean;
}

let nextKey = 1;
const lineKey = () => "r" + nextKey++;

function unitsOf(p: Product): ReceiveUnit[] {
  return p.units.map((u) => ({ name: u.name, factor: u.factor, price: u.price }));
}

export function newReceiveLine(p: Product): ReceiveLine {
  const u = largestUnit(p.units) ?? p.units[0];
  return {
    key: lineKey(),
    productId: p.id,
    name: productLabel(p),
    manufacturer: p.manufacturer ?? null,
    trackExpiry: !!p.trackExpiry,
    units: unitsOf(p),
    unitName: u?.name ?? "",
    qtyOrdered: null,
    qty: "",
    bonus: "",
    batchNo: "",
    mfg: "",
    exp: "",
    cost: u && p.avgCost ? moneyInputText(Math.round(p.avgCost * u.factor)) : "",
    price: u ? moneyInputText(u.price) : "",
  };
}

/** A line of the order being received, prefilled with what was ordered. */
export function orderedReceiveLine(l: PurchaseDetailLine, p: Product | null): ReceiveLine {
  if (!p) {
    return {
      key: lineKey(),
      productId: l.productId,
      name: l.productName,
      manufacturer: l.manufacturer,
      trackExpiry: l.trackExpiry,
      units: [{ name: l.unitName, factor: l.unitFactor, price: l.currentPrice }],
      unitName: l.unitName,
      qtyOrdered: l.qtyOrdered,
      qty: String(l.qtyOrdered),
      bonus: "",
      batchNo: "",
      mfg: "",
      exp: "",
      cost: moneyInputText(l.unitCost),
      price: moneyInputText(l.currentPrice),
      missing: true,
    };
  }
  const line = newReceiveLine(p);
  const unit = line.units.find((u) => u.name === l.unitName);
  return {
    ...line,
    unitName: l.unitName,
    qtyOrdered: l.qtyOrdered,
    qty: String(l.qtyOrdered),
    cost: moneyInputText(l.unitCost),
    price: moneyInputText(unit?.price ?? l.currentPrice),
  };
}

export function lineUnit(l: Pick<ReceiveLine, "units" | "unitName">): ReceiveUnit | undefined {
  return l.units.find((u) => u.name === l.unitName);
}

export const digits = (t: string) => t.replace(/\D/g, "");
export const decimalChars = (t: string) => t.replace(/[^0-9.]/g, "");

function whole(t: string): number {
  const n = parseInt(t, 10);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** The last day of a "YYYY-MM" month. */
export function monthEnd(ym: string): string {
  const [y, m] = ym.split("-").map((x) => parseInt(x, 10));
  const last = new Date(y, m, 0).getDate();
  return `${ym}-${String(last).padStart(2, "0")}`;
}

/** Months from this month to a "YYYY-MM" month; negative for past months. */
export function monthsUntil(ym: string, today: string = localDate()): number {
  const [y, m] = ym.split("-").map((x) => parseInt(x, 10));
  const [ty, tm] = today.split("-").map((x) => parseInt(x, 10));
  return (y - ty) * 12 + (m - tm);
}

export interface LineChecks {
  qty?: string;
  batch?: string;
  exp?: string;
  expWarn?: string;
  qtyWarn?: string;
}

export function lineChecks(l: ReceiveLine, today: string = localDate()): LineChecks {
  const c: LineChecks = {};
  const qty = whole(l.qty);
  if (qty === 0 && whole(l.bonus) === 0) c.qty = "Enter quantity";
  if (l.trackExpiry) {
    if (l.batchNo.trim() === "") c.batch = "Required";
    if (l.exp === "") c.exp = "Required";
    else if (monthEnd(l.exp) < today) c.exp = "Already expired";
    else if (l.mfg !== "" && !(l.mfg < l.exp)) c.exp = "Before manufacture";
    else if (monthsUntil(l.exp, today) < 6) c.expWarn = `Short expiry: ${Math.max(0, monthsUntil(l.exp, today))} months left`;
  }
  if (l.qtyOrdered !== null && qty > l.qtyOrdered) c.qtyWarn = "More than ordered";
  return c;
}

export function incomplete(l: ReceiveLine, today?: string): boolean {
  const c = lineChecks(l, today);
  return !!(l.missing || c.qty || c.batch || c.exp);
}

export function lineAmount(l: Pick<ReceiveLine, "qty" | "cost">): number {
  return whole(l.qty) * (parseMoney(l.cost) ?? 0);
}

export function billSubtotal(lines: Pick<ReceiveLine, "qty" | "cost">[]): number {
  return lines.reduce((sum, l) => sum + lineAmount(l), 0);
}

function discountNumber(text: string): number {
  const n = parseFloat(text);
  return Number.isFinite(n) ? n : 0;
}

export function billTotal(subtotal: number, discountText: string): number {
  return subtotal - Math.round((subtotal * discountNumber(discountText)) / 100);
}

/**
 * What one base unit of the line costs once the free units and the bill
 * discount are spread over it, as the stock will carry it (real paisa);
 * null without stock coming in.
 */
export function costPerBase(l: ReceiveLine, subtotal: number, discountText: string): number | null {
  const u = lineUnit(l);
  if (!u) return null;
  const base = (whole(l.qty) + whole(l.bonus)) * u.factor;
  if (base < 1) return null;
  const pct = Math.min(100, Math.max(0, discountNumber(discountText)));
  const discount = Math.round((pct * subtotal) / 100);
  const ratio = subtotal > 0 ? (subtotal - discount) / subtotal : 1;
  return (lineAmount(l) * ratio) / base;
}

/** A cost of a fraction of a paisa keeps its decimals: 37.5 paisa reads Rs 0.375. */
export function formatCost(paisa: number): string {
  const cents = Math.round(paisa * 100) / 100;
  if (Number.isInteger(cents)) return formatMoney(paisa);
  return "Rs " + (paisa / 100).toFixed(4).replace(/0+$/, "");
}

export interface BillHead {
  supplierId: string;
  invoiceNo: string;
  invoiceDate: string;
  discount: string;
  payment: "" | "cash" | "bank";
}

/** The footer's line: ready, or what is still needed. */
export function readiness(head: BillHead, lines: ReceiveLine[], today?: string): { ready: boolean; text: string } {
  const bad = lines.filter((l) => incomplete(l, today)).length;
  const ready = head.supplierId !== "" && head.invoiceNo.trim() !== "" && lines.length > 0 && bad === 0;
  if (ready) {
    const warn = lines.some((l) => lineChecks(l, today).expWarn);
    return { ready, text: "Ready to add to stock" + (warn ? " · check the short-expiry warning" : "") };
  }
  if (lines.length === 0) return { ready, text: "Add the products on the bill" };
  const need: string[] = [];
  if (head.supplierId === "") need.push("supplier");
  if (head.invoiceNo.trim() === "") need.push("invoice number");
  if (bad > 0) need.push(`${plural(bad, "line")} incomplete`);
  return { ready, text: need.join(", ") + " still needed" };
}

/** The toast of a save that can't go yet. */
export function notReadyMessage(head: BillHead, lines: ReceiveLine[]): string {
  if (head.supplierId === "") return "Choose the supplier.";
  if (head.invoiceNo.trim() === "") return "Enter the supplier's invoice number.";
  const missing = lines.filter((l) => l.missing);
  if (missing.length > 0) return `${missing.map((l) => l.name).join(", ")} can't be read right now. Remove the line or open the order again.`;
  return "Some lines need a batch number and expiry date.";
}

export function salePriceSent(l: ReceiveLine, mayEditPrices: boolean): number | null {
  if (!mayEditPrices) return null;
  const p = parseMoney(l.price);
  if (p === null) return null;
  return p === (lineUnit(l)?.price ?? 0) ? null : p;
}

export function receiveInput(purchaseId: string | null, head: BillHead, lines: ReceiveLine[], mayEditPrices: boolean): ReceiveInput {
  const n = parseFloat(head.discount);
  return {
    purchaseId,
    supplierId: head.supplierId,
    supplierInvoiceNo: head.invoiceNo.trim(),
    invoiceDate: head.invoiceDate,
    discountPct: Number.isFinite(n) ? n : 0,
    paidNow: head.payment === "" ? null : head.payment,
    lines: lines.map((l) => ({
      productId: l.productId,
      unitName: l.unitName,
      qtyOrdered: l.qtyOrdered,
      qty: whole(l.qty),
      bonus: whole(l.bonus),
      batchNo: l.batchNo.trim() === "" ? null : l.batchNo.trim(),
      mfgDate: l.mfg === "" ? null : l.mfg + "-01",
      expDate: l.exp === "" ? null : monthEnd(l.exp),
      unitCost: parseMoney(l.cost) ?? 0,
      salePrice: salePriceSent(l, mayEditPrices),
    })),
  };
}

export function doneText(lineCount: number, invoiceNo: string, total: number, termsDays: number, paid: boolean): string {
  return (
    `${plural(lineCount, "product")} added to stock with their batches. Bill ${invoiceNo} for ${formatMoney(total)} is in the supplier's balance` +
    (termsDays > 0 ? `, due in ${plural(termsDays, "day")}` : "") +
    (paid ? " and marked as paid" : "") +
    "."
  );
}

export function unitsReceived(lines: Pick<PurchaseDetailLine, "qtyReceived" | "bonusQty">[]): string {
  return formatCount(lines.reduce((s, l) => s + l.qtyReceived + l.bonusQty, 0)) + " units";
}

export function moneyText(amount: number | undefined): string {
  return amount === undefined ? "" : moneyInputText(amount);
}
