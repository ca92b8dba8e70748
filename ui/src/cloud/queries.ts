import { useQuery } from "@tanstack/react-query";
import { useAppStore } from "../shared/store";
import { cloudKeys, type CloudStatus, type Conflict, type FoundShop, type JoinShopInput } from "./cloud";
import { invokeCommand as call } from "../shared/api";

/** The commands of this area, typed as the program answers them. */
export const cloudCommands = {
  cloudStatus: () => call<CloudStatus>("cloud_status"),
  cloudConnect: (email: string, password: string, createAccount: boolean) => call<CloudStatus>("cloud_connect", { email, password, createAccount }),
  cloudDisconnect: () => call<null>("cloud_disconnect"),
  cloudSyncNow: () => call<null>("cloud_sync_now"),
  cloudConflicts: () => call<Conflict[]>("cloud_conflicts"),
  joinFindShops: (email: string, password: string) => call<FoundShop[]>("join_find_shops", { email, password }),
  joinShop: (input: JoinShopInput) => call<null>("join_shop", { input }),
};

export function useCloudStatus() {
  const session = useAppStore((s) => s.session);
  return useQuery({
    queryKey: cloudKeys.status,
    queryFn: () => cloudCommands.cloudStatus(),
    enabled: !!session,
    refetchInterval: 5_000,
  });
}

export function useConflicts(enabled: boolean) {
  return useQuery({ queryKey: cloudKeys.conflicts, queryFn: () => cloudCommands.cloudConflicts(), enabled });
}
