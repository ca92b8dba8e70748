// What the Home screen and the alerts work out from the dashboard figures:
// the greeting, today against a typical day, the projection and the alert list.
import type { Dashboard } from "./dashboard";
import { formatDayMonth, formatMoney, formatMoneyShort, plural } from "../shared/format";
import type { Params } from "../shared/store";

export const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
export const MONTH_NAMES = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
];

/** Rounds to the nearest whole number, halves upwards. */
export function roundHalfUp(v: number): number {
  return Math.floor(v + 0.5);
}

/** One decimal, halves upwards. */
export function oneDecimal(v: number): string {
  return (Math.floor(v * 10 + 0.5) / 10).toFixed(1);
}

export function greeting(now: Date): string {
  const h = now.getHours();
  if (h < 12) return "Good morning";
  if (h < 17) return "Good afternoon";
  return "Good evening";
}

/** "Wednesday, 5 March 2025 · Gulberg" (no branch part without a branch). */
export function dateLine(now: Date, branch: string | null | undefined): string {
  const day = `${WEEKDAYS[now.getDay()]}, ${now.getDate()} ${MONTH_NAMES[now.getMonth()]} ${now.getFullYear()}`;
  return branch ? `${day} · ${branch}` : day;
}

/** Today's sales against the typical day so far, in whole percent; null without a typical day. */
export function versusTypical(sales: number, typicalByNow: number): number | null {
  if (typicalByNow === 0) return null;
  return roundHalfUp((sales / typicalByNow - 1) * 100);
}

export function versusText(versus: number | null, weekdayName: string): string {
  if (versus === null) return "Comparison appears after a few weeks of sales";
  return `${versus >= 0 ? "+" : ""}${versus}% vs a typical ${weekdayName} by now`;
}

/** Where today is heading at the typical pace; null when there is nothing to go on. */
export function projection(d: Pick<Dashboard, "sales" | "typicalByNow" | "typicalTotal">): number | null {
  if (d.typicalByNow === 0 || d.typicalTotal === 0) return null;
  return roundHalfUp((d.typicalTotal * d.sales) / d.typicalByNow);
}

export function projectionNote(projected: number | null): string {
  if (projected === null || projected === 0) return "The dashed line for a typical day appears once there are a few weeks of sales.";
  return `On track for about ${formatMoneyShort(projected)} by closing.`;
}

export function marginText(profit: number, sales: number, returns: number): string {
  if (sales === 0) return "—";
  return `${oneDecimal((profit / Math.max(1, sales - returns)) * 100)}% margin`;
}

export function billsNote(sales: number, bills: number, returnCount: number): string {
  const head = bills > 0 ? `Average ${formatMoney(roundHalfUp(sales / bills / 100) * 100)}` : "No bills yet today";
  return returnCount !== 0 ? `${head} · ${plural(returnCount, "return")}` : head;
}

/** Rupees with Indian grouping and no "Rs " gap, as the big figures show them. */
export function rupeesFigure(paisa: number): string {
  return "Rs" + (paisa / 100).toLocaleString("en-IN");
}

export type Severity = "danger" | "warn" | "info" | null;

export interface Alert {
  key: string;
  severity: Severity;
  title: string;
  sub: string;
  action: string;
  route: string;
  params: Params;
}

type AlertFigures = Pick<
  Dashboard,
  "expired" | "expiredCount" | "d30Count" | "d30Value" | "lowCount" | "outCount" | "ordersDue" | "refills" | "payables" | "payablesTotal" | "payablesDue7" | "receivables" | "receivablesTotal"
>;

/** The alert list, most urgent first; `can` tells which permissions the person holds. */
export function alertsFrom(d: AlertFigures | undefined, can: (key: string) => boolean): Alert[] {
  if (!d) return [];
  const out: Alert[] = [];
  const expired = d.expired ?? [];
  const expiredCount = d.expiredCount ?? expired.length;
  if (expiredCount > 0) {
    const names = [...new Set(expired.map((r) => r.name))].slice(0, 4);
    out.push({
      key: "expired",
      severity: "danger",
      title: `${plural(expiredCount, "expired batch")} still in stock`,
      sub: `${names.join(", ")} · remove from the shelf`,
      action: "Review",
      route: "expiry",
      params: { bucket: "expired" },
    });
  }
  if (d.d30Count) {
    out.push({
      key: "d30",
      severity: "warn",
      title: `${plural(d.d30Count, "batch")} ${d.d30Count === 1 ? "expires" : "expire"} within 30 days`,
      sub: (can("view_profit") ? `${formatMoney(d.d30Value)} at cost · ` : "") + "sell first or return to the supplier",
      action: "Plan",
      route: "expiry",
      params: { bucket: "d30" },
    });
  }
  if (d.lowCount) {
    out.push({
      key: "low",
      severity: "warn",
      title: `${plural(d.lowCount, "item")} below minimum stock`,
      sub: `${d.outCount} out of stock · suggested order ready`,
      action: "Reorder",
      route: "reorder",
      params: {},
    });
  }
  for (const o of (d.ordersDue ?? []).slice(0, 5)) {
    out.push({
      key: "po" + o.id,
      severity: "info",
      title: `${o.number} from ${o.supplierName} ${o.expectedDate ? "is due" : "is on order"}`,
      sub: `${plural(o.lines, "item")} · ${formatMoney(o.total)} · enter batches when it arrives`,
      action: "Receive",
      route: "receive",
      params: { id: o.id },
    });
  }
  const refills = d.refills ?? [];
  if (refills.length > 0) {
    out.push({
      key: "refills",
      severity: "info",
      title: `${plural(refills.length, "prescription refill")} due`,
      sub: refills.slice(0, 4).map((r) => r.name).join(", "),
      action: "Open",
      route: "rx",
      params: { tab: "refill" },
    });
  }
  if (d.payablesTotal > 0 && can("suppliers")) {
    const first = (d.payables ?? []).find((p) => p.due);
    const title = first
      ? `${formatMoney(first.balance)} due to ${first.name} on ${formatDayMonth(first.due)}`
      : `${formatMoney(d.payablesTotal)} owed to suppliers`;
    out.push({
      key: "payables",
      severity: d.payablesDue7 > 0 ? "warn" : null,
      title,
      sub: `Supplier payables ${formatMoney(d.payablesTotal)}` + (d.payablesDue7 !== 0 ? ` · ${formatMoney(d.payablesDue7)} due this week` : ""),
      action: "Pay",
      route: "suppliers",
      params: {},
    });
  }
  if (d.receivablesTotal > 0 && can("customers")) {
    const rows = d.receivables ?? [];
    out.push({
      key: "receivables",
      severity: null,
      title: `${formatMoney(d.receivablesTotal)} owed by ${plural(rows.length, "customer")}`,
      sub: rows.length > 0 ? `Largest: ${rows[0].name} ${formatMoney(rows[0].balance)}` : "",
      action: "View",
      route: "customers",
      params: { filter: "balance" },
    });
  }
  return out;
}

/** Whether the bell shows its dot. */
export function bellDot(alerts: Alert[]): boolean {
  return alerts.some((a) => a.severity === "danger" || a.severity === "warn");
}
