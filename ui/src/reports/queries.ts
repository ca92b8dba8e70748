// Query keys and queries of the Reports screen. The three lists built here
// use the keys of the areas that own them.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { built } from "../shared/backend";
import { useAppStore } from "../shared/store";
import type { Dashboard } from "./dashboard";
import { invokeCommand as call } from "../shared/api";
import { supplierCommands, supplierKeys } from "../shared/supplier";
import { productCommands, productKeys } from "../products";
import { customerCommands, customerKeys } from "../customers";

/** The commands of this area, typed as the program answers them. */
export const reportCommands = {
  dashboard: () => call<Dashboard>("dashboard"),
  report: <T>(kind: string, from: string, to: string) => call<T>("report", { kind, from, to }),
};

export const reportKeys = {
  report: (kind: string, from: string, to: string) => ["report", kind, from, to] as const,
  dashboard: ["dashboard"] as const,
};

export function useReport<T = Record<string, unknown>>(kind: string, from: string, to: string, enabled: boolean) {
  return useQuery({
    queryKey: reportKeys.report(kind, from, to),
    queryFn: () => reportCommands.report<T>(kind, from, to),
    enabled,
    placeholderData: keepPreviousData,
  });
}

export function useExpiryList(enabled: boolean) {
  return useQuery({ queryKey: productKeys.expiry, queryFn: () => productCommands.expiryRows(), enabled });
}

export function useBalances(enabled: boolean) {
  return useQuery({ queryKey: customerKeys.list("balance", ""), queryFn: () => customerCommands.listCustomers("balance", ""), enabled });
}

export function useSupplierList(enabled: boolean) {
  return useQuery({ queryKey: supplierKeys.all, queryFn: () => supplierCommands.suppliers(), enabled });
}

/** The dashboard, shared by Home, the sidebar's count pills and the alerts. */
export function useDashboard() {
  const signedIn = useAppStore((s) => s.session !== null);
  return useQuery({
    queryKey: reportKeys.dashboard,
    queryFn: () => reportCommands.dashboard(),
    enabled: signedIn && built.dashboard,
    refetchInterval: 60_000,
    refetchIntervalInBackground: true,
  });
}
