import { useQuery } from "@tanstack/react-query";
import { api } from "../shared/api";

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
  return useQuery({ queryKey: teamKeys.users, queryFn: api.users, enabled });
}

/** Roles with the permission catalogue (roles tab, staff dialog). */
export function useRoles(enabled = true) {
  return useQuery({ queryKey: teamKeys.roles, queryFn: api.roles, enabled });
}
