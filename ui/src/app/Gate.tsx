import { useEffect, useRef, useState } from "react";
import { LoaderCircle } from "lucide-react";
import { api, SIGNED_OUT_EVENT } from "../shared/api";
import { hasKey } from "../shared/channel";
import { errorText } from "../shared/errors";
import { useAutoLock, useGlobalKeys } from "../shared/keys";
import { useAppStore } from "../shared/store";
import { EmptyState } from "../shared/widgets";
import { Logo } from "../shared/frame/Brand";
import { AppLayout } from "./AppLayout";
import { SetupWizard } from "../team";
import { SignIn } from "../team";

export const OUTSIDE_TEXT =
  "Tillane runs as a Linux desktop app. Start it from its entry in your applications menu, or run tillane --serve and open the address it prints.";

function installListeners() {
  const s = useAppStore.getState;
  window.addEventListener("online", () => s().setOnline(true));
  window.addEventListener("offline", () => s().setOnline(false));
  window.addEventListener(SIGNED_OUT_EVENT, () => s().setSession(null));
  window.addEventListener("contextmenu", (e) => {
    const t = e.target;
    if (t instanceof Element && t.closest("input, textarea")) return;
    e.preventDefault();
  });
}

/** Start-up: set-up status, then the surviving session (main.tsx applied the theme before the first paint). */
export function useBoot(): string | null {
  const [bootError, setBootError] = useState<string | null>(null);
  const ran = useRef(false);
  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    if (!hasKey()) {
      setBootError(OUTSIDE_TEXT);
      return;
    }
    (async () => {
      try {
        const status = await api.setupStatus();
        useAppStore.getState().setStatus(status);
        const session = await api.currentSession();
        if (session) useAppStore.getState().setSession(session);
      } catch (e) {
        setBootError(errorText(e));
        return;
      }
      installListeners();
    })();
  }, []);
  return bootError;
}

export function Gate() {
  const bootError = useBoot();
  const status = useAppStore((s) => s.status);
  const session = useAppStore((s) => s.session);
  const density = useAppStore((s) => s.density);
  useEffect(() => {
    document.documentElement.setAttribute("data-density", density);
  }, [density]);
  useGlobalKeys();
  useAutoLock();

  if (bootError)
    return (
      <div className="full-center">
        <EmptyState icon={<Logo size={40} />} title="Tillane couldn't start" text={bootError} />
      </div>
    );
  if (!status)
    return (
      <div className="full-center">
        <LoaderCircle className="spin" size={28} aria-label="Loading" />
      </div>
    );
  if (!status.initialized) return <SetupWizard />;
  if (!session) return <SignIn />;
  return <AppLayout />;
}
