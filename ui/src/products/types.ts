// Records the catalogue commands send, as the screens read them.

import type { Batch, Product, ProductUnit } from "../shared/product";

export type { Batch, Product, ProductUnit };

/** What `save_product_cmd` takes: a product with its units, pharmacy facts and, on a first save, opening batches. */
export interface ProductInput {
  id: string | null;
  name: string;
  manufacturer: string | null;
  category: string | null;
  barcode: string | null;
  sku: string | null;
  defaultUnit: string | null;
  minStock: number;
  reorderLevel: number;
  supplierId: string | null;
  rack: string | null;
  maxDiscountPct: number | null;
  trackExpiry: boolean;
  soldByWeight: boolean;
  trackSerial: boolean;
  warrantyMonths: number;
  attributes: Record<string, string> | null;
  variantOf: string | null;
  units: { name: string; factor: number; price: number; wholesalePrice: number; barcode: string | null }[];
  pharma: {
    generic: string | null;
    strength: string | null;
    dosageForm: string | null;
    allergyClass: string | null;
    rxRequired: boolean;
    controlledSchedule: string | null;
    coldChain: boolean;
  } | null;
  openingBatches: { batchNo: string; mfgDate: string | null; expDate: string | null; qty: number; costPerBase: number }[];
}

export type InventoryTab = "all" | "low" | "out" | "expiring" | "rx" | "controlled";

export interface ListFilter {
  tab: InventoryTab;
  q: string;
  category: string;
  limit: number;
  offset: number;
}

export interface ProductList {
  rows: Product[];
  total: number;
  counts: Record<InventoryTab, number>;
  stockValue: number;
}

export interface Movement {
  id: string;
  createdAt: string;
  kind: string;
  qty: number;
  batchNo: string;
  reference: string | null;
  note: string | null;
  userName: string | null;
}

export interface PurchaseLine {
  purchaseId: string;
  number: string;
  supplierName: string;
  date: string | null;
  unitName: string;
  qty: number;
  bonus: number;
  unitCost: number;
  batchNo: string | null;
}

export interface ProductDetail {
  product: Product;
  allBatches: Batch[];
  movements: Movement[];
  purchases: PurchaseLine[];
  dailySales: [string, number][];
}

export interface BarcodeHit {
  product: Product;
  unitName: string;
  weightG: number | null;
}

export interface ExpiryRow {
  productId: string;
  productName: string;
  strength: string | null;
  baseUnit: string;
  batchId: string;
  batchNo: string;
  expDate: string;
  qty: number;
  value: number;
  supplierName: string | null;
}

export interface AdjustmentRow {
  createdAt: string;
  productName: string;
  batchNo: string;
  qty: number;
  baseUnit: string;
  value: number;
  note: string | null;
  userName: string | null;
}

export interface AdjustInput {
  productId: string;
  batchId: string;
  qty: number;
  reason: string;
  note: string | null;
}
