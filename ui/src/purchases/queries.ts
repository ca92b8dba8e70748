// Query keys and queries of the supplier, purchase, reorder and transfer screens.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import type {
  Branch,
  OrderInput,
  PurchaseDetail,
  PurchaseRow,
  ReceiveInput,
  ReorderPick,
  ReorderSuggestion,
  SupplierAccount,
  SupplierInput,
  TransferDetail,
  TransferInput,
  TransferSummary,
} from "./types";
import { invokeCommand as call } from "../shared/api";
import { supplierCommands, supplierKeys } from "../shared/supplier";

/** The commands of this area, typed as the program answers them. */
export const purchaseCommands = {
  branches: () => call<Branch[]>("list_branches"),
  transfers: () => call<TransferSummary[]>("list_transfers"),
  transfer: (id: string) => call<TransferDetail>("get_transfer", { id }),
  createTransfer: (input: TransferInput) => call<string>("create_transfer_cmd", { input }),
  receiveTransfer: (id: string) => call<null>("receive_transfer_cmd", { id }),
  cancelTransfer: (id: string) => call<null>("cancel_transfer_cmd", { id }),
  saveSupplier: (input: SupplierInput) => call<string>("save_supplier", { input }),
  supplier: (id: string) => call<SupplierAccount>("get_supplier", { id }),
  paySupplier: (supplierId: string, amount: number, method: string, note?: string | null) => call<number>("pay_supplier", { supplierId, amount, method, note }),
  purchases: (status?: string | null, q?: string | null, supplierId?: string | null) => call<PurchaseRow[]>("list_purchases", { status, q, supplierId }),
  purchase: (id: string) => call<PurchaseDetail>("get_purchase", { id }),
  saveOrder: (input: OrderInput) => call<string>("save_purchase_order", { input }),
  cancelPurchase: (id: string) => call<null>("cancel_purchase", { id }),
  receive: (input: ReceiveInput) => call<string>("receive_purchase", { input }),
  reorder: () => call<ReorderSuggestion[]>("reorder_suggestions"),
  createReorderOrders: (picks: ReorderPick[]) => call<string[]>("create_reorder_orders", { picks }),
};

export const purchaseKeys = {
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
  suppliers: () => supplierCommands.suppliers(),
  supplier: (id: string) => purchaseCommands.supplier(id),
  saveSupplier: (input: SupplierInput) => purchaseCommands.saveSupplier(input),
  paySupplier: (supplierId: string, amount: number, method: string, note: string | null) =>
    purchaseCommands.paySupplier(supplierId, amount, method, note),
  purchases: (status: string, q: string, supplierId: string | null = null) => purchaseCommands.purchases(status, q, supplierId),
  purchase: (id: string) => purchaseCommands.purchase(id),
  saveOrder: (input: OrderInput) => purchaseCommands.saveOrder(input),
  cancelPurchase: (id: string) => purchaseCommands.cancelPurchase(id),
  receive: (input: ReceiveInput) => purchaseCommands.receive(input),
  reorder: () => purchaseCommands.reorder(),
  createReorderOrders: (picks: ReorderPick[]) => purchaseCommands.createReorderOrders(picks),
  transfers: () => purchaseCommands.transfers(),
  branches: () => purchaseCommands.branches(),
  transfer: (id: string) => purchaseCommands.transfer(id),
  createTransfer: (input: TransferInput) => purchaseCommands.createTransfer(input),
  receiveTransfer: (id: string) => purchaseCommands.receiveTransfer(id),
  cancelTransfer: (id: string) => purchaseCommands.cancelTransfer(id),
};

export function useSuppliers() {
  return useQuery({ queryKey: supplierKeys.all, queryFn: purchaseApi.suppliers });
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
