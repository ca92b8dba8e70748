// Record builders for the purchase screens' tests, and mounting on the app's own
// query cache so that a screen's invalidateAll reaches what it shows.
import { QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { createElement, type ReactNode } from "react";
import { queryClient } from "../shared/queryClient";
import type { PurchaseDetail, PurchaseDetailLine, PurchaseRow, Supplier } from "./types";

export function supplier(over: Partial<Supplier> = {}): Supplier {
  return {
    id: "s1",
    name: "Indus Distributors",
    phone: "0300 1234567",
    contactPerson: "Bilal",
    address: null,
    termsDays: 30,
    notes: null,
    payable: 0,
    nextDue: null,
    lastPurchase: null,
    boughtYtd: 0,
    ...over,
  };
}

export function purchaseRow(over: Partial<PurchaseRow> = {}): PurchaseRow {
  return {
    id: "po1",
    number: "PO-C1-0001",
    supplierId: "s1",
    supplierName: "Indus Distributors",
    supplierInvoiceNo: null,
    status: "draft",
    orderDate: "2026-03-01",
    expectedDate: null,
    invoiceDate: null,
    receivedAt: null,
    total: 0,
    lineCount: 1,
    createdAt: "2026-03-01T05:00:00.000Z",
    ...over,
  };
}

export function detailLine(over: Partial<PurchaseDetailLine> = {}): PurchaseDetailLine {
  return {
    id: "l1",
    productId: "p1",
    productName: "Panadol 500mg",
    manufacturer: "GSK",
    trackExpiry: true,
    unitName: "Strip",
    unitFactor: 10,
    qtyOrdered: 12,
    qtyReceived: 0,
    bonusQty: 0,
    batchNo: null,
    mfgDate: null,
    expDate: null,
    unitCost: 1500,
    salePrice: null,
    currentPrice: 1800,
    total: 18000,
    ...over,
  };
}

export function detail(row: Partial<PurchaseRow> = {}, lines: PurchaseDetailLine[] = [detailLine()], over: Partial<PurchaseDetail> = {}): PurchaseDetail {
  return { purchase: purchaseRow(row), notes: null, subtotal: 0, discount: 0, termsDays: 30, lines, ...over };
}

export function mount(node: ReactNode) {
  queryClient.clear();
  return render(createElement(QueryClientProvider, { client: queryClient }, node));
}

/** Mounts with the cache already holding these reads, as left by an earlier screen; `stale` marks them as a save would. */
export function mountCached(node: ReactNode, cached: [readonly unknown[], unknown][], stale = false) {
  queryClient.clear();
  for (const [key, data] of cached) queryClient.setQueryData(key, data);
  if (stale) void queryClient.invalidateQueries();
  return render(createElement(QueryClientProvider, { client: queryClient }, node));
}
