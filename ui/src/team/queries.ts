import { useQuery } from "@tanstack/react-query";
import { invokeCommand as call } from "../shared/api";
import type { AuditRow, LoginUser, RolesList, Session, SetupInput, StaffEntry, UserInput } from "../shared/types";

/** The commands of this area, typed as the program answers them. */
export const teamCommands = {
  setupInitialize: (input: SetupInput) => call<Session>("setup_initialize", { input }),
  loginUsers: () => call<LoginUser[]>("list_login_users"),
  users: () => call<StaffEntry[]>("list_users"),
  saveUser: (input: UserInput) => call<string>("save_user", { input }),
  roles: () => call<RolesList>("list_roles"),
  saveRole: (id: string | null, name: string, permissions: Record<string, string>) =>
    call<string>("save_role", { id, name, permissions }),
  audit: (q?: string | null, group?: string | null, userId?: string | null, limit?: number | null) =>
    call<AuditRow[]>("list_audit", { q, group, userId, limit }),
  approvers: (permission: string) => call<[string, string][]>("approvers", { permission }),
};

// Query keys of the sign-in, approval and team screens, and the queries more than one screen reads.
export const teamKeys = {
  loginUsers: ["login-users"] as const,
  approvers: (permission: string) => ["approvers", permission] as const,
  users: ["users"] as const,
  roles: ["roles"] as const,
  audit: (q: string, group: string, userId: string) => ["audit", q, group, userId] as const,
};

/** The staff list (people tab, audit filter). */
export function useStaffList(enabled = true) {
  return useQuery({ queryKey: teamKeys.users, queryFn: teamCommands.users, enabled });
}

/** Roles with the permission catalogue (roles tab, staff dialog). */
export function useRoles(enabled = true) {
  return useQuery({ queryKey: teamKeys.roles, queryFn: teamCommands.roles, enabled });
}
