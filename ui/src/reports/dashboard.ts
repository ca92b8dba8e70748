// The dashboard's answer, shared by Home, the sidebar's count pills and the alerts.

export interface DashboardFigures {
  expired?: unknown[];
  expiredCount?: number;
  d30Count?: number;
  ordersDue?: unknown[];
  refills?: unknown[];
}

export interface TopRow { productId: string; name: string; generic: string | null; qtyBase: number; baseUnit: string; revenue: number }
export interface LatestRow { id: string; invoiceNo: string; createdAt: string; customerName: string | null; items: number; total: number; methods: string | null }
export interface ExpiredRow { name: string; batchNo: string; value: number | null }
export interface OrderDueRow { id: string; number: string; supplierName: string; lines: number; total: number; expectedDate: string | null }
export interface PayableRow { id: string; name: string; balance: number; due: string | null }
export interface ReceivableRow { id: string; name: string; balance: number }

/** The whole answer of the dashboard command. */
export interface Dashboard {
  today: string;
  sales: number;
  returns: number;
  returnCount: number;
  profit: number | null;
  bills: number;
  typicalByNow: number;
  typicalTotal: number;
  typicalDays: number;
  hourNow: number;
  hourlyToday: number[];
  hourlyTypical: number[];
  top: TopRow[];
  latest: LatestRow[];
  /** The first expired batches, enough for four product names; expiredCount counts them all. */
  expired: ExpiredRow[];
  expiredCount: number;
  d30Count: number;
  d30Value: number | null;
  lowCount: number;
  outCount: number;
  ordersDue: OrderDueRow[];
  refills: { customerId: string; name: string }[];
  payables: PayableRow[];
  payablesTotal: number;
  payablesDue7: number;
  receivables: ReceivableRow[];
  receivablesTotal: number;
  stockValue: number | null;
  expensesMonth: number | null;
  cashExpected: number | null;
  products: number;
  weekday: string;
}

export type Pill = { count: number; kind: "danger" | "warn" | "grey" } | null;

/** The count pill of a sidebar route, from the dashboard figures. */
export function pillFor(route: string, d: DashboardFigures | undefined): Pill {
  if (!d) return null;
  if (route === "expiry") {
    const expired = d.expiredCount ?? d.expired?.length ?? 0;
    if (expired > 0) return { count: expired, kind: "danger" };
    const soon = d.d30Count ?? 0;
    return soon > 0 ? { count: soon, kind: "warn" } : null;
  }
  if (route === "purchases") {
    const n = d.ordersDue?.length ?? 0;
    return n > 0 ? { count: n, kind: "grey" } : null;
  }
  if (route === "rx") {
    const n = d.refills?.length ?? 0;
    return n > 0 ? { count: n, kind: "warn" } : null;
  }
  return null;
}
