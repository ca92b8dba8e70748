// Records the frame and the staff screens read from the program.

export type Level = "allow" | "approval" | "deny" | string;

export interface SetupStatus {
  initialized: boolean;
  businessName: string | null;
  branchName: string | null;
  vertical: string | null;
  deviceId: string;
  pinLength: number;
  /** Half joined a shop: only finishing the join is offered. */
  joining?: boolean;
}

export interface Session {
  userId: string;
  name: string;
  roleId: string;
  roleName: string;
  perms: Record<string, Level>;
  shiftId: string | null;
}

export interface SetupInput {
  vertical: string;
  businessName: string;
  branchName: string;
  address: string | null;
  phone: string | null;
  licenseNo: string | null;
  ownerName: string;
  pin: string;
}

export interface LoginUser {
  id: string;
  name: string;
  roleName: string;
}

export type SettingsMap = Record<string, string>;

export interface StaffEntry {
  id: string;
  name: string;
  roleId: string;
  roleName: string;
  active: boolean;
  lastActive: string | null;
  salesToday: number;
}

export interface UserInput {
  id: string | null;
  name: string;
  roleId: string;
  pin: string | null;
  active: boolean;
}

export interface Role {
  id: string;
  name: string;
  isSystem: boolean;
  permissions: Record<string, Level>;
  users: number;
}

export interface PermissionEntry {
  key: string;
  group: string;
  label: string;
}

export interface RolesList {
  roles: Role[];
  permissions: PermissionEntry[];
}

export interface AuditRow {
  id: string;
  createdAt: string;
  userName: string | null;
  action: string;
  summary: string;
  deviceId: string;
}

export interface Approval {
  userId: string;
  pin: string;
}
