// Query keys of the sign-in, approval and team screens.
export const teamKeys = {
  loginUsers: ["login-users"] as const,
  approvers: (permission: string) => ["approvers", permission] as const,
  users: ["users"] as const,
  roles: ["roles"] as const,
  audit: (q: string, group: string, userId: string) => ["audit", q, group, userId] as const,
};
