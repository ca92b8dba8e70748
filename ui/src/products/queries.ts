// Query keys and queries of the catalogue's screens.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { api } from "../shared/api";
import type { AdjustInput, AdjustmentRow, BarcodeHit, ExpiryRow, ListFilter, Product, ProductDetail, ProductList } from "./types";

export const productKeys = {
  product: (id: string) => ["product", id] as const,
  list: (f: ListFilter) => ["products", f.tab, f.q, f.category, f.offset] as const,
  categories: ["categories"] as const,
  generics: (q: string) => ["generics", q] as const,
  suppliers: ["suppliers"] as const,
  picker: (q: string) => ["picker", q] as const,
  expiry: ["expiry"] as const,
  adjustments: ["adjustments"] as const,
};

/** Rows on one inventory page. */
export const PAGE_SIZE = 500;
/** Results the picker shows. */
export const PICKER_LIMIT = 8;

export const productApi = {
  list: (f: ListFilter) => api.listProducts(f) as Promise<ProductList>,
  product: (id: string) => api.product(id) as Promise<ProductDetail>,
  search: (q: string, limit: number) => api.searchProducts(q, limit) as Promise<Product[]>,
  barcode: (code: string) => api.findByBarcode(code) as Promise<BarcodeHit | null>,
  categories: () => api.categories() as Promise<string[]>,
  generics: (q: string) => api.generics(q) as Promise<string[]>,
  suppliers: () => api.suppliers() as Promise<{ id: string; name: string }[]>,
  expiryRows: () => api.expiryRows() as Promise<ExpiryRow[]>,
  adjustments: () => api.adjustments() as Promise<AdjustmentRow[]>,
  adjustStock: (input: AdjustInput) => api.adjustStock(input),
  save: (input: Record<string, unknown>) => api.saveProduct(input) as Promise<string>,
};

export function useProductList(f: ListFilter) {
  return useQuery({ queryKey: productKeys.list(f), queryFn: () => productApi.list(f), placeholderData: keepPreviousData });
}

export function useProduct(id: string | null | undefined) {
  return useQuery({ queryKey: productKeys.product(id ?? ""), queryFn: () => productApi.product(id!), enabled: !!id });
}

export function useCategories() {
  return useQuery({ queryKey: productKeys.categories, queryFn: productApi.categories });
}

export function usePickerSearch(q: string) {
  return useQuery({ queryKey: productKeys.picker(q), queryFn: () => productApi.search(q, PICKER_LIMIT), enabled: q !== "" });
}
