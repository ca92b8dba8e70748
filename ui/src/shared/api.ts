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

type J = unknown;
const call = invokeCommand;

// In the order of the command table.
export const api = {
  setupStatus: () => call<SetupStatus>("setup_status"),
  setupInitialize: (input: SetupInput) => call<Session>("setup_initialize", { input }),
  loginUsers: () => call<LoginUser[]>("list_login_users"),
  login: (userId: string, pin: string) => call<Session>("login", { userId, pin }),
  logout: () => call<null>("logout"),
  currentSession: () => call<Session | null>("current_session"),
  confirmPin: (pin: string) => call<boolean>("confirm_pin", { pin }),
  openShift: (openingCash: number) => call<Session>("open_shift", { openingCash }),
  currentShift: () => call<J>("current_shift"),
  closeShift: (countedCash: number, notes?: string | null) => call<J>("close_shift", { countedCash, notes }),
  lastClosingCash: () => call<number | null>("last_closing_cash"),
  settings: () => call<SettingsMap>("get_settings"),
  updateSettings: (values: Record<string, string>) => call<null>("update_settings", { values }),
  reportError: (source: string, message: string, detail?: string | null) =>
    call<null>("report_error", { source, message, detail }),
  cloudStatus: () => call<J>("cloud_status"),
  cloudConnect: (email: string, password: string, createAccount: boolean) =>
    call<J>("cloud_connect", { email, password, createAccount }),
  cloudDisconnect: () => call<J>("cloud_disconnect"),
  cloudSyncNow: () => call<J>("cloud_sync_now"),
  cloudConflicts: () => call<J>("cloud_conflicts"),
  joinFindShops: (email: string, password: string) => call<J>("join_find_shops", { email, password }),
  joinShop: (input: J) => call<J>("join_shop", { input }),
  searchProducts: (q: string, limit?: number) => call<J>("search_products", { q, limit }),
  findByBarcode: (code: string) => call<J>("find_by_barcode", { code }),
  alternatives: (productId: string) => call<J>("product_alternatives", { productId }),
  listProducts: (filter: J) => call<J>("list_products", { filter }),
  categories: () => call<J>("product_categories"),
  generics: (q: string) => call<J>("product_generics", { q }),
  product: (id: string) => call<J>("get_product", { id }),
  saveProduct: (input: J) => call<J>("save_product_cmd", { input }),
  archiveProduct: (id: string) => call<J>("archive_product", { id }),
  adjustStock: (input: J) => call<J>("adjust_stock_cmd", { input }),
  adjustments: () => call<J>("list_adjustments"),
  expiryRows: () => call<J>("expiry_rows"),
  branches: () => call<J>("list_branches"),
  transfers: () => call<J>("list_transfers"),
  transfer: (id: string) => call<J>("get_transfer", { id }),
  createTransfer: (input: J) => call<J>("create_transfer_cmd", { input }),
  receiveTransfer: (id: string) => call<J>("receive_transfer_cmd", { id }),
  cancelTransfer: (id: string) => call<J>("cancel_transfer_cmd", { id }),
  importPreview: (kind: string, path: string) => call<J>("import_preview", { kind, path }),
  importRun: (kind: string, path: string, mapping: Record<string, number>, options: J) =>
    call<J>("import_run", { kind, path, mapping, options }),
  importTemplate: (kind: string, path: string) => call<J>("import_template", { kind, path }),
  completeSale: (input: J) => call<J>("complete_sale_cmd", { input }),
  sale: (id: string) => call<J>("get_sale", { id }),
  lastSale: () => call<J>("last_sale"),
  listSales: (filter: J) => call<J>("list_sales", { filter }),
  holdSale: (label: string, customerId: string | null | undefined, payload: J) =>
    call<J>("hold_sale", { label, customerId, payload }),
  listHeld: () => call<J>("list_held"),
  deleteHeld: (id: string) => call<J>("delete_held", { id }),
  logClearedSale: (items: number, total: number) => call<J>("log_cleared_sale", { items, total }),
  createReturn: (input: J) => call<J>("create_return_cmd", { input }),
  searchCustomers: (q: string) => call<J>("search_customers", { q }),
  listCustomers: (filter: string, q?: string | null) => call<J>("list_customers", { filter, q }),
  saveCustomer: (input: J) => call<J>("save_customer", { input }),
  customer: (id: string) => call<J>("get_customer", { id }),
  receiveCustomerPayment: (customerId: string, amount: number, method: string, note?: string | null) =>
    call<J>("receive_customer_payment", { customerId, amount, method, note }),
  suppliers: () => call<J>("list_suppliers"),
  saveSupplier: (input: J) => call<J>("save_supplier", { input }),
  supplier: (id: string) => call<J>("get_supplier", { id }),
  paySupplier: (supplierId: string, amount: number, method: string, note?: string | null) =>
    call<J>("pay_supplier", { supplierId, amount, method, note }),
  doctors: () => call<J>("list_doctors"),
  saveDoctor: (input: J) => call<J>("save_doctor", { input }),
  purchases: (status?: string | null, q?: string | null, supplierId?: string | null) => call<J>("list_purchases", { status, q, supplierId }),
  purchase: (id: string) => call<J>("get_purchase", { id }),
  saveOrder: (input: J) => call<J>("save_purchase_order", { input }),
  cancelPurchase: (id: string) => call<J>("cancel_purchase", { id }),
  receive: (input: J) => call<J>("receive_purchase", { input }),
  reorder: () => call<J>("reorder_suggestions"),
  createReorderOrders: (picks: J[]) => call<J>("create_reorder_orders", { picks }),
  prescriptions: (filter: string, q?: string | null, customerId?: string | null) =>
    call<J>("list_prescriptions", { filter, q, customerId }),
  prescription: (id: string) => call<J>("get_prescription", { id }),
  prescriptionImage: (id: string) => call<J>("prescription_image", { id }),
  savePrescription: (input: J) => call<J>("save_prescription", { input }),
  closePrescription: (id: string) => call<J>("close_prescription", { id }),
  expenses: (month: string) => call<J>("list_expenses", { month }),
  saveExpense: (input: J) => call<J>("save_expense", { input }),
  deleteExpense: (id: string) => call<J>("delete_expense", { id }),
  dashboard: () => call<J>("dashboard"),
  report: (kind: string, from: string, to: string) => call<J>("report", { kind, from, to }),
  users: () => call<StaffEntry[]>("list_users"),
  saveUser: (input: UserInput) => call<string>("save_user", { input }),
  roles: () => call<RolesList>("list_roles"),
  saveRole: (id: string | null, name: string, permissions: Record<string, string>) =>
    call<string>("save_role", { id, name, permissions }),
  audit: (q?: string | null, group?: string | null, userId?: string | null, limit?: number | null) =>
    call<AuditRow[]>("list_audit", { q, group, userId, limit }),
  approvers: (permission: string) => call<[string, string][]>("approvers", { permission }),
  backupStatus: () => call<J>("backup_status"),
  backupNow: () => call<J>("backup_now"),
  restoreBackup: (path: string, pin: string, password?: string | null) =>
    call<J>("restore_backup", { path, pin, password }),
  backupExport: (path: string, password: string) => call<J>("backup_export", { path, password }),
  printers: () => call<J>("list_printers"),
  printReceipt: (saleId: string, openDrawer?: boolean | null) => call<J>("print_receipt", { saleId, openDrawer }),
  testPrint: (printer: string) => call<J>("test_print", { printer }),
  openDrawer: () => call<J>("open_cash_drawer"),
};

export type { Approval };
