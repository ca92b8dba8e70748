// The dashboard query shared by Home, the sidebar's count pills and the alerts.
import { useQuery } from "@tanstack/react-query";
import { api } from "../shared/api";
import { built } from "../shared/backend";
import { useAppStore } from "../shared/store";
import { coreKeys } from "./queries";

export interface DashboardFigures {
  expired?: unknown[];
  d30Count?: number;
  ordersDue?: unknown[];
  refills?: unknown[];
}

export function useDashboard() {
  const signedIn = useAppStore((s) => s.session !== null);
  return useQuery({
    queryKey: coreKeys.dashboard,
    queryFn: () => api.dashboard() as Promise<DashboardFigures>,
    enabled: signedIn && built.dashboard,
    refetchInterval: 60_000,
    refetchIntervalInBackground: true,
  });
}

export type Pill = { count: number; kind: "danger" | "warn" | "grey" } | null;

/** The count pill of a sidebar route, from the dashboard figures. */
export function pillFor(route: string, d: DashboardFigures | undefined): Pill {
  if (!d) return null;
  if (route === "expiry") {
    const expired = d.expired?.length ?? 0;
    if (expired > 0) return { count: expired, kind: "danger" };
    const soon = d.d30Count ?? 0;
    return soon > 0 ? { count: soon, kind: "warn" } : null;
  }
  if (route === "purchases") {
    const n = d.ordersDue?.length ?? 0;
    return n > 0 ? { count: n, kind: "grey" } : null;
  }
  if (route === "rx") {
    const n = d.refills?.length ?? 0;
    return n > 0 ? { count: n, kind: "warn" } : null;
  }
  return null;
}
