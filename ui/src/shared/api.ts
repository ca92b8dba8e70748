// The command client: one method per program command. Screens call these and
// get the command's JSON result or a CommandError; nothing else talks to /ipc.
import { hasKey, post } from "./channel";
import type {
  Approval,
  AuditRow,
  LoginUser,
  RolesList,
  Session,
  SettingsMap,
  SetupInput,
  SetupStatus,
  StaffEntry,
  UserInput,
} from "./types";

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

// The commands of the frame: set-up, signing in, the settings, the error
// report and the staff. Each area types its own commands beside its queries
// (`productCommands` in products/queries.ts and so on).
export const api = {
  setupStatus: () => call<SetupStatus>("setup_status"),
  setupInitialize: (input: SetupInput) => call<Session>("setup_initialize", { input }),
  loginUsers: () => call<LoginUser[]>("list_login_users"),
  login: (userId: string, pin: string) => call<Session>("login", { userId, pin }),
  logout: () => call<null>("logout"),
  currentSession: () => call<Session | null>("current_session"),
  confirmPin: (pin: string) => call<boolean>("confirm_pin", { pin }),
  settings: () => call<SettingsMap>("get_settings"),
  updateSettings: (values: Record<string, string>) => call<null>("update_settings", { values }),
  reportError: (source: string, message: string, detail?: string | null) =>
    call<null>("report_error", { source, message, detail }),
  users: () => call<StaffEntry[]>("list_users"),
  saveUser: (input: UserInput) => call<string>("save_user", { input }),
  roles: () => call<RolesList>("list_roles"),
  saveRole: (id: string | null, name: string, permissions: Record<string, string>) =>
    call<string>("save_role", { id, name, permissions }),
  audit: (q?: string | null, group?: string | null, userId?: string | null, limit?: number | null) =>
    call<AuditRow[]>("list_audit", { q, group, userId, limit }),
  approvers: (permission: string) => call<[string, string][]>("approvers", { permission }),
};

export type { Approval };
