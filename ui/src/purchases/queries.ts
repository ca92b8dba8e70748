// Query keys and queries of the supplier, purchase, reorder and transfer screens.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { api } from "../shared/api";
import type {
  Branch,
  OrderInput,
  PurchaseDetail,
  PurchaseRow,
  ReceiveInput,
  ReorderPick,
  ReorderSuggestion,
  Supplier,
  SupplierAccount,
  SupplierInput,
  TransferDetail,
  TransferInput,
  TransferSummary,
} from "./types";

export const purchaseKeys = {
  suppliers: ["suppliers"] as const,
  supplier: (id: string) => ["supplier", id] as const,
  purchases: (status: string, q: string, supplierId: string | null = null) => ["purchases", status, q, supplierId] as const,
  purchase: (id: string) => ["purchase", id] as const,
  reorder: ["reorder"] as const,
  transfers: ["transfers"] as const,
  branches: ["branches"] as const,
  transfer: (id: string) => ["transfer", id] as const,
};

/** How often the transfer list is read again while it is on screen. */
export const TRANSFERS_POLL_MS = 20_000;

export const purchaseApi = {
  suppliers: () => api.suppliers() as Promise<Supplier[]>,
  supplier: (id: string) => api.supplier(id) as Promise<SupplierAccount>,
  saveSupplier: (input: SupplierInput) => api.saveSupplier(input) as Promise<string>,
  paySupplier: (supplierId: string, amount: number, method: string, note: string | null) =>
    api.paySupplier(supplierId, amount, method, note) as Promise<number>,
  purchases: (status: string, q: string, supplierId: string | null = null) => api.purchases(status, q, supplierId) as Promise<PurchaseRow[]>,
  purchase: (id: string) => api.purchase(id) as Promise<PurchaseDetail>,
  saveOrder: (input: OrderInput) => api.saveOrder(input) as Promise<string>,
  cancelPurchase: (id: string) => api.cancelPurchase(id) as Promise<null>,
  receive: (input: ReceiveInput) => api.receive(input) as Promise<string>,
  reorder: () => api.reorder() as Promise<ReorderSuggestion[]>,
  createReorderOrders: (picks: ReorderPick[]) => api.createReorderOrders(picks) as Promise<string[]>,
  transfers: () => api.transfers() as Promise<TransferSummary[]>,
  branches: () => api.branches() as Promise<Branch[]>,
  transfer: (id: string) => api.transfer(id) as Promise<TransferDetail>,
  createTransfer: (input: TransferInput) => api.createTransfer(input) as Promise<string>,
  receiveTransfer: (id: string) => api.receiveTransfer(id) as Promise<null>,
  cancelTransfer: (id: string) => api.cancelTransfer(id) as Promise<null>,
};

export function useSuppliers() {
  return useQuery({ queryKey: purchaseKeys.suppliers, queryFn: purchaseApi.suppliers });
}

export function useSupplierAccount(id: string | null) {
  return useQuery({ queryKey: purchaseKeys.supplier(id ?? ""), queryFn: () => purchaseApi.supplier(id!), enabled: !!id });
}

/**
 * `enabled` false keeps the query from running (the drawer before a supplier is
 * chosen); `supplierId` keeps that supplier's purchases only.
 */
export function usePurchases(status: string, q: string, enabled = true, supplierId: string | null = null) {
  return useQuery({
    queryKey: purchaseKeys.purchases(status, q, supplierId),
    queryFn: () => purchaseApi.purchases(status, q, supplierId),
    enabled,
    placeholderData: keepPreviousData,
  });
}

/**
 * The order editor and the receive form build their form once from this read,
 * so each opening reads the purchase again (`isFetchedAfterMount`): a copy
 * cached before the last save must not become the form.
 */
export function usePurchase(id: string | null | undefined) {
  return useQuery({ queryKey: purchaseKeys.purchase(id ?? ""), queryFn: () => purchaseApi.purchase(id!), enabled: !!id, refetchOnMount: "always" });
}

export function useReorder() {
  return useQuery({ queryKey: purchaseKeys.reorder, queryFn: purchaseApi.reorder });
}

export function useTransfers() {
  return useQuery({ queryKey: purchaseKeys.transfers, queryFn: purchaseApi.transfers, refetchInterval: TRANSFERS_POLL_MS });
}

export function useBranches() {
  return useQuery({ queryKey: purchaseKeys.branches, queryFn: purchaseApi.branches });
}

export function useTransfer(id: string | null) {
  return useQuery({ queryKey: purchaseKeys.transfer(id ?? ""), queryFn: () => purchaseApi.transfer(id!), enabled: !!id });
}
