// The command client: invokeCommand sends one command and gives its JSON result
// or a CommandError; nothing else talks to /ipc. Each area types its own
// commands with it, beside its queries; `api` holds the frame's.
import { hasKey, post } from "./channel";
import type { Approval, Session, SettingsMap, SetupStatus } from "./types";

const TAG = /^([A-Z_]+):/;

export class CommandError extends Error {
  code: string;
  constructor(code: string, message: string) {
    super(message);
    this.name = "CommandError";
    this.code = code;
  }
  /** Leading upper-case tag of the message ("NO_PRINTER"), or null. */
  get tag(): string | null {
    const m = TAG.exec(this.message);
    return m ? m[1] : null;
  }
  /** The message without its tag. */
  get text(): string {
    const m = TAG.exec(this.message);
    return m ? this.message.slice(m[0].length) : this.message;
  }
}

export const OUTSIDE_CODE = "outside_shell";
export const SIGNED_OUT_EVENT = "tillane:signed-out";

function isErrorRecord(v: unknown): v is { code: unknown; message: unknown } {
  return typeof v === "object" && v !== null && "code" in v && "message" in v;
}

function asText(v: unknown): string {
  if (typeof v === "string") return v;
  try {
    return JSON.stringify(v) ?? String(v);
  } catch {
    return String(v);
  }
}

export async function invokeCommand<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  if (!hasKey()) throw new CommandError(OUTSIDE_CODE, "Tillane must run inside the desktop app.");
  let answer;
  try {
    answer = await post(`/ipc/${name}`, args ?? {});
  } catch (e) {
    throw new CommandError("unknown", e instanceof Error ? e.message : asText(e));
  }
  if (answer.ok) return answer.value as T;
  const v = answer.value;
  if (isErrorRecord(v)) {
    const code = String(v.code);
    if (code === "no_session") window.dispatchEvent(new CustomEvent(SIGNED_OUT_EVENT));
    throw new CommandError(code, String(v.message));
  }
  throw new CommandError("unknown", asText(v));
}

const call = invokeCommand;

// The commands of the frame: the set-up status, the session, the settings and
// the error report. Each area types its own commands beside its queries
// (`productCommands` in products/queries.ts and so on).
export const api = {
  setupStatus: () => call<SetupStatus>("setup_status"),
  login: (userId: string, pin: string) => call<Session>("login", { userId, pin }),
  logout: () => call<null>("logout"),
  currentSession: () => call<Session | null>("current_session"),
  confirmPin: (pin: string) => call<boolean>("confirm_pin", { pin }),
  settings: () => call<SettingsMap>("get_settings"),
  updateSettings: (values: Record<string, string>) => call<null>("update_settings", { values }),
  reportError: (source: string, message: string, detail?: string | null) =>
    call<null>("report_error", { source, message, detail }),
};

export type { Approval };
