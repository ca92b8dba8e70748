// The alert list the Home screen and the title bar's bell share.
import { useMemo } from "react";
import { useDashboard } from "./queries";
import { usePermissions } from "../shared/store";
import { alertsFrom, type Alert } from "./home";

export function useAlerts(): Alert[] {
  const q = useDashboard();
  const can = usePermissions();
  // A failed read shows no alerts rather than the last ones it had.
  const data = q.isError ? undefined : q.data;
  return useMemo(() => alertsFrom(data, can), [data, can]);
}
