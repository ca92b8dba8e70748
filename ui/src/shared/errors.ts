// The text a person sees for any failure, and reporting page errors to the error log.
import { api, CommandError } from "./api";
import { hasKey } from "./channel";
import { showToast } from "./store";

export function errorText(error: unknown): string {
  if (error instanceof CommandError) return error.text;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function showError(error: unknown): void {
  showToast(errorText(error), "err");
}

export function reportClientError(source: "app" | "screen", message: string, detail?: string | null): void {
  if (!hasKey()) return;
  const msg = Array.from(message).slice(0, 500).join("");
  const det = detail ? Array.from(detail).slice(0, 4000).join("") : null;
  api.reportError(source, msg, det).catch(() => {});
}

let installed = false;

export function installErrorReporting(): void {
  if (installed) return;
  installed = true;
  window.addEventListener("error", (e) => {
    const err = e.error as Error | undefined;
    reportClientError("app", err?.message || e.message || "Error", err?.stack ?? null);
  });
  window.addEventListener("unhandledrejection", (e) => {
    const reason = e.reason as unknown;
    if (typeof reason === "object" && reason !== null && "code" in reason && (reason as { code: unknown }).code !== "unknown") return;
    const message = reason instanceof Error ? reason.message : String(reason);
    const stack = reason instanceof Error ? (reason.stack ?? null) : null;
    reportClientError("app", message, stack);
  });
}
