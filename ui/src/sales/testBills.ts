// Stored bills for the till's tests.
import type { SaleDetail, SaleLine } from "./bill";

export function saleLine(over: Partial<SaleLine> = {}): SaleLine {
  return {
    id: "l1",
    productId: "p1",
    name: "Panadol",
    strength: "500mg",
    baseUnit: "Tablet",
    unitName: "Strip",
    unitFactor: 10,
    qty: 2,
    unitPrice: 1800,
    discount: 0,
    total: 3600,
    coldChain: false,
    batches: [],
    returnedBase: 0,
    pricePer: 1,
    serials: null,
    warrantyUntil: null,
    attributes: null,
    ...over,
  };
}

export function saleDetail(over: Partial<SaleDetail> = {}): SaleDetail {
  return {
    id: "s1",
    invoiceNo: "C1-00042",
    createdAt: "2025-03-10T07:05:00.000Z",
    status: "completed",
    customerId: null,
    customerName: null,
    customerPhone: null,
    customerBalance: null,
    userName: "Sana Malik",
    subtotal: 3600,
    lineDiscount: 0,
    billDiscount: 0,
    rounding: 0,
    total: 3600,
    costTotal: null,
    prescriptionId: null,
    prescriptionNumber: null,
    rxNote: null,
    approvedBy: null,
    lines: [saleLine()],
    payments: [{ method: "cash", amount: 3600, tendered: 4000, reference: null }],
    returnsTotal: 0,
    change: 400,
    ...over,
  };
}
