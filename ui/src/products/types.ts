// Records the catalogue commands send, as the screens read them.

export interface ProductUnit {
  id: string;
  name: string;
  factor: number;
  price: number;
  wholesalePrice?: number;
  barcode?: string | null;
}

export interface Batch {
  id: string;
  batchNo: string;
  mfgDate: string | null;
  expDate: string | null;
  qty: number;
  costPerBase: number | null;
}

export interface Product {
  id: string;
  name: string;
  manufacturer?: string | null;
  category?: string | null;
  barcode?: string | null;
  sku?: string | null;
  baseUnit: string;
  defaultUnit?: string | null;
  minStock?: number;
  reorderLevel?: number;
  supplierId?: string | null;
  supplierName?: string | null;
  rack?: string | null;
  maxDiscountPct?: number;
  trackExpiry?: boolean;
  active?: boolean;
  generic?: string | null;
  strength?: string | null;
  dosageForm?: string | null;
  rxRequired?: boolean;
  controlled?: string | null;
  allergyClass?: string | null;
  coldChain?: boolean;
  soldByWeight?: boolean;
  variantOf?: string | null;
  attributes?: Record<string, unknown> | null;
  trackSerial?: boolean;
  warrantyMonths?: number;
  sellable: number;
  expiredQty?: number;
  nextExp?: string | null;
  batchCount?: number;
  avgCost?: number | null;
  sold30?: number;
  units: ProductUnit[];
  batches?: Batch[];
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
