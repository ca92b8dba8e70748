// Queries of the sell screen, the checkout and its dialogs.
import { useQuery } from "@tanstack/react-query";
import { api } from "../shared/api";
import { settingsKeys } from "../shared/settings";
import type { SettingsMap } from "../shared/types";
import type { Product } from "../products";
import { sellKeys, salesCommands } from "./queries";
import { productCommands } from "../products";
import { prescriptionCommands } from "../shared/prescription";

export const SEARCH_LIMIT = 10;
export const SEARCH_DEBOUNCE_MS = 90;

/** The settings map as the till reads it: kept for a minute. */
export function useSettingsMap() {
  return useQuery({ queryKey: settingsKeys.all, queryFn: () => api.settings(), staleTime: 60_000 });
}

export interface SellSettings {
  roundTotal: boolean;
  autoPrint: boolean;
  discountLimit: number;
  settings: SettingsMap;
}

/** The till's switches read from the settings map; missing keys take their defaults. */
export function sellSettingsOf(map: SettingsMap | undefined): SellSettings {
  const m = map ?? {};
  const limitText = m["pos.cashier_discount_limit"];
  const limit = limitText === undefined || limitText.trim() === "" ? 5 : Number(limitText);
  return {
    roundTotal: (m["pos.round_total"] ?? "1") === "1",
    autoPrint: m["pos.auto_print"] === "1",
    discountLimit: Number.isFinite(limit) ? limit : 5,
    settings: m,
  };
}

export function useSellSettings(): SellSettings {
  return sellSettingsOf(useSettingsMap().data);
}

export function useHeldSales() {
  return useQuery({ queryKey: sellKeys.held, queryFn: () => salesCommands.listHeld() });
}

/** The till's search for a text: the query the box shows and the one Enter asks for. */
export const searchQuery = (q: string) => ({
  queryKey: sellKeys.search(q),
  queryFn: () => productCommands.searchProducts(q, SEARCH_LIMIT),
  staleTime: 3_000,
});

export function usePosSearch(q: string) {
  return useQuery({ ...searchQuery(q), enabled: q !== "" });
}

export function useAlternatives(productId: string | null) {
  return useQuery({
    queryKey: sellKeys.alternatives(productId ?? ""),
    queryFn: () => productCommands.alternatives(productId!),
    enabled: !!productId,
    staleTime: 3_000,
  });
}

/** Up to eight products with stock, most sold in the last 30 days first. */
export function quickPicksOf(rows: Product[]): Product[] {
  return rows
    .filter((p) => p.sellable > 0)
    .sort((a, b) => (b.sold30 ?? 0) - (a.sold30 ?? 0))
    .slice(0, 8);
}

export function useQuickPicks(enabled: boolean) {
  return useQuery({
    queryKey: sellKeys.favs,
    queryFn: async () => {
      const list = (await productCommands.listProducts({ tab: "all", q: "", category: "", limit: 300, offset: 0 }));
      return quickPicksOf(list.rows);
    },
    enabled,
    staleTime: 60_000,
  });
}

export function useRefillsDue(enabled: boolean) {
  return useQuery({
    queryKey: sellKeys.refills,
    queryFn: async () => ((await prescriptionCommands.prescriptions("refill"))).slice(0, 5),
    enabled,
  });
}

export function useActivePrescriptions(customerId: string | null, enabled: boolean) {
  return useQuery({
    queryKey: sellKeys.rxActive(customerId),
    queryFn: () => prescriptionCommands.prescriptions("active", null, customerId),
    enabled,
  });
}
