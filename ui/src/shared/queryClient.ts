// The one query cache: 10 s freshness, one retry except for refusals, refetch
// when the window regains focus, and queries that never pause for being
// offline (the program is local; the network has nothing to do with it).
import { QueryClient, focusManager } from "@tanstack/react-query";
import { api, CommandError } from "./api";
import { useAppStore } from "./store";

const NEVER_RETRY = new Set(["forbidden", "no_session", "invalid"]);

/** One more attempt after a failure, never for refusals that would only repeat. */
export function shouldRetry(failureCount: number, error: unknown): boolean {
  if (error instanceof CommandError && NEVER_RETRY.has(error.code)) return false;
  return failureCount < 1;
}

export function makeQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 10_000,
        retry: shouldRetry,
        refetchOnWindowFocus: true,
        networkMode: "always",
      },
      mutations: { networkMode: "always", retry: false },
    },
  });
}

export const queryClient = makeQueryClient();

// Window focus (not only tab visibility) counts as regaining focus; polled
// queries keep polling while the window is in the background.
focusManager.setEventListener((setFocused) => {
  if (typeof window === "undefined") return () => {};
  const onFocus = () => setFocused(true);
  const onBlur = () => setFocused(false);
  window.addEventListener("focus", onFocus);
  window.addEventListener("blur", onBlur);
  return () => {
    window.removeEventListener("focus", onFocus);
    window.removeEventListener("blur", onBlur);
  };
});

/** Marks every cached query stale; those on screen load again at once. */
export function invalidateAll(): Promise<void> {
  return queryClient.invalidateQueries();
}

/** Signs out and shows the PIN screen; route, history and the bill stay. */
export async function lockScreen(): Promise<void> {
  try {
    await api.logout();
  } catch {
    /* signed out locally either way */
  }
  useAppStore.setState({ session: null, paletteOpen: false });
}
