// Query keys and queries of the Reports screen. The three lists built here
// share their keys with the screens that show them too.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { api } from "../shared/api";
import { built } from "../shared/backend";
import { useAppStore } from "../shared/store";
import type { Dashboard } from "./dashboard";
import type { BalanceRow, ExpiryListRow, PayableListRow } from "./reports";

export const reportKeys = {
  report: (kind: string, from: string, to: string) => ["report", kind, from, to] as const,
  expiry: ["expiry"] as const,
  customers: ["customers", "balance", ""] as const,
  suppliers: ["suppliers"] as const,
  dashboard: ["dashboard"] as const,
};

export function useReport<T = Record<string, unknown>>(kind: string, from: string, to: string, enabled: boolean) {
  return useQuery({
    queryKey: reportKeys.report(kind, from, to),
    queryFn: () => api.report(kind, from, to) as Promise<T>,
    enabled,
    placeholderData: keepPreviousData,
  });
}

export function useExpiryList(enabled: boolean) {
  return useQuery({ queryKey: reportKeys.expiry, queryFn: () => api.expiryRows() as Promise<ExpiryListRow[]>, enabled });
}

export function useBalances(enabled: boolean) {
  return useQuery({ queryKey: reportKeys.customers, queryFn: () => api.listCustomers("balance", "") as Promise<BalanceRow[]>, enabled });
}

export function useSupplierList(enabled: boolean) {
  return useQuery({ queryKey: reportKeys.suppliers, queryFn: () => api.suppliers() as Promise<PayableListRow[]>, enabled });
}

/** The dashboard, shared by Home, the sidebar's count pills and the alerts. */
export function useDashboard() {
  const signedIn = useAppStore((s) => s.session !== null);
  return useQuery({
    queryKey: reportKeys.dashboard,
    queryFn: () => api.dashboard() as Promise<Dashboard>,
    enabled: signedIn && built.dashboard,
    refetchInterval: 60_000,
    refetchIntervalInBackground: true,
  });
}
