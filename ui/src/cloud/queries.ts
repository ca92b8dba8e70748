import { useQuery } from "@tanstack/react-query";
import { api } from "../shared/api";
import { useAppStore } from "../shared/store";
import { cloudKeys, type CloudStatus, type Conflict } from "./cloud";

export function useCloudStatus() {
  const session = useAppStore((s) => s.session);
  return useQuery({
    queryKey: cloudKeys.status,
    queryFn: () => api.cloudStatus() as Promise<CloudStatus>,
    enabled: !!session,
    refetchInterval: 5_000,
  });
}

export function useConflicts(enabled: boolean) {
  return useQuery({ queryKey: cloudKeys.conflicts, queryFn: () => api.cloudConflicts() as Promise<Conflict[]>, enabled });
}
