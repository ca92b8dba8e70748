// The product record as the catalogue commands send it, with its units and
// batches: the one shape every area reads (the till's cart keeps it on each line).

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
