// Query keys and queries of the catalogue's screens.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import type { AdjustInput, AdjustmentRow, BarcodeHit, ExpiryRow, ListFilter, Product, ProductDetail, ProductInput, ProductList } from "./types";
import { invokeCommand as call } from "../shared/api";
import { supplierCommands } from "../shared/supplier";

/** The commands of this area, typed as the program answers them. */
export const productCommands = {
  searchProducts: (q: string, limit?: number) => call<Product[]>("search_products", { q, limit }),
  findByBarcode: (code: string) => call<BarcodeHit | null>("find_by_barcode", { code }),
  alternatives: (productId: string) => call<Product[]>("product_alternatives", { productId }),
  listProducts: (filter: ListFilter) => call<ProductList>("list_products", { filter }),
  categories: () => call<string[]>("product_categories"),
  generics: (q: string) => call<string[]>("product_generics", { q }),
  product: (id: string) => call<ProductDetail>("get_product", { id }),
  saveProduct: (input: ProductInput) => call<string>("save_product_cmd", { input }),
  archiveProduct: (id: string) => call<null>("archive_product", { id }),
  adjustStock: (input: AdjustInput) => call<null>("adjust_stock_cmd", { input }),
  adjustments: () => call<AdjustmentRow[]>("list_adjustments"),
  expiryRows: () => call<ExpiryRow[]>("expiry_rows"),
};

export const productKeys = {
  product: (id: string) => ["product", id] as const,
  list: (f: ListFilter) => ["products", f.tab, f.q, f.category, f.offset] as const,
  categories: ["categories"] as const,
  generics: (q: string) => ["generics", q] as const,
  picker: (q: string) => ["picker", q] as const,
  expiry: ["expiry"] as const,
  adjustments: ["adjustments"] as const,
};

/** Rows on one inventory page. */
export const PAGE_SIZE = 500;
/** Results the picker shows. */
export const PICKER_LIMIT = 8;

export const productApi = {
  list: (f: ListFilter) => productCommands.listProducts(f),
  product: (id: string) => productCommands.product(id),
  search: (q: string, limit: number) => productCommands.searchProducts(q, limit),
  barcode: (code: string) => productCommands.findByBarcode(code),
  categories: () => productCommands.categories(),
  generics: (q: string) => productCommands.generics(q),
  suppliers: () => supplierCommands.suppliers(),
  expiryRows: () => productCommands.expiryRows(),
  adjustments: () => productCommands.adjustments(),
  adjustStock: (input: AdjustInput) => productCommands.adjustStock(input),
  save: (input: ProductInput) => productCommands.saveProduct(input),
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
