// Records the supplier, purchase, reorder and transfer commands send, as the screens read them.

import type { Supplier } from "../shared/supplier";

export type { Supplier };

export interface LedgerEntry {
  id: string;
  createdAt: string;
  kind: string;
  amount: number;
  note: string | null;
  balance: number;
  userName: string | null;
}

export interface SupplierAccount {
  supplier: Supplier;
  ledger: LedgerEntry[];
}

export interface SupplierInput {
  id: string | null;
  name: string;
  phone: string | null;
  contactPerson: string | null;
  address: string | null;
  termsDays: number;
  notes: string | null;
  openingBalance: number | null;
}

export type PurchaseStatus = "draft" | "ordered" | "received" | "cancelled" | string;

export interface PurchaseRow {
  id: string;
  number: string;
  supplierId: string;
  supplierName: string;
  supplierInvoiceNo: string | null;
  status: PurchaseStatus;
  orderDate: string | null;
  expectedDate: string | null;
  invoiceDate: string | null;
  receivedAt: string | null;
  total: number;
  lineCount: number;
  createdAt: string;
}

export interface PurchaseDetailLine {
  id: string;
  productId: string;
  productName: string;
  manufacturer: string | null;
  trackExpiry: boolean;
  unitName: string;
  unitFactor: number;
  qtyOrdered: number;
  qtyReceived: number;
  bonusQty: number;
  batchNo: string | null;
  mfgDate: string | null;
  expDate: string | null;
  unitCost: number;
  salePrice: number | null;
  currentPrice: number;
  total: number;
}

export interface PurchaseDetail {
  purchase: PurchaseRow;
  notes: string | null;
  subtotal: number;
  discount: number;
  termsDays: number;
  lines: PurchaseDetailLine[];
}

export interface OrderLineInput {
  productId: string;
  unitName: string;
  qty: number;
  unitCost: number;
}

export interface OrderInput {
  id: string | null;
  supplierId: string;
  expectedDate: string | null;
  notes: string | null;
  status: string;
  lines: OrderLineInput[];
}

export interface ReceiveLineInput {
  productId: string;
  unitName: string;
  qtyOrdered: number | null;
  qty: number;
  bonus: number;
  batchNo: string | null;
  mfgDate: string | null;
  expDate: string | null;
  unitCost: number;
  salePrice: number | null;
}

export interface ReceiveInput {
  purchaseId: string | null;
  supplierId: string;
  supplierInvoiceNo: string;
  invoiceDate: string;
  discountPct: number;
  paidNow: string | null;
  lines: ReceiveLineInput[];
}

export interface ReorderSuggestion {
  productId: string;
  name: string;
  supplierId: string | null;
  supplierName: string | null;
  sellable: number;
  minStock: number;
  reorderLevel: number;
  sold30: number;
  baseUnit: string;
  orderUnit: string;
  orderFactor: number;
  suggested: number;
  lastCost: number;
}

export interface ReorderPick {
  productId: string;
  qty: number;
}

export type TransferStatus = "in_transit" | "received" | "cancelled" | string;

export interface TransferSummary {
  id: string;
  number: string;
  fromBranch: string;
  toBranch: string;
  direction: "in" | "out" | string;
  status: TransferStatus;
  items: number;
  value: number | null;
  note: string | null;
  createdAt: string;
  createdBy: string | null;
  receivedAt: string | null;
  receivedBy: string | null;
}

export interface TransferDetailLine {
  productId: string;
  productName: string;
  batchId: string;
  batchNo: string | null;
  expDate: string | null;
  qtyBase: number;
  baseUnit: string | null;
  value: number | null;
}

export interface TransferDetail extends TransferSummary {
  lines: TransferDetailLine[];
}

export interface Branch {
  id: string;
  name: string;
  address: string | null;
  thisBranch: boolean;
}

export interface TransferInput {
  toBranchId: string;
  lines: { productId: string; batchId: string; qtyBase: number }[];
  note: string | null;
}
