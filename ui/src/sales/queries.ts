// Query keys of the till's frame pieces.
import { invokeCommand as call } from "../shared/api";
import type { Session } from "../shared/types";
import type { SalesList } from "./bill";
import type { Expense } from "./expenses";
import type { HeldSale, SaleDetail, ShiftSummary } from "./sellTypes";

/** The commands of this area, typed as the program answers them. */
export const salesCommands = {
  openShift: (openingCash: number) => call<Session>("open_shift", { openingCash }),
  currentShift: () => call<ShiftSummary | null>("current_shift"),
  closeShift: (countedCash: number, notes?: string | null) => call<ShiftSummary>("close_shift", { countedCash, notes }),
  lastClosingCash: () => call<number | null>("last_closing_cash"),
  completeSale: (input: Record<string, unknown>) => call<SaleDetail>("complete_sale_cmd", { input }),
  sale: (id: string) => call<SaleDetail>("get_sale", { id }),
  lastSale: () => call<SaleDetail | null>("last_sale"),
  listSales: (filter: { from: string; to: string; q?: string | null; limit?: number }) => call<SalesList>("list_sales", { filter }),
  listHeld: () => call<HeldSale[]>("list_held"),
  deleteHeld: (id: string) => call<null>("delete_held", { id }),
  logClearedSale: (items: number, total: number) => call<null>("log_cleared_sale", { items, total }),
  createReturn: (input: Record<string, unknown>) => call<{ returnNo: string; total: number }>("create_return_cmd", { input }),
  expenses: (month: string) => call<Expense[]>("list_expenses", { month }),
  saveExpense: (input: Record<string, unknown>) => call<string>("save_expense", { input }),
  deleteExpense: (id: string) => call<null>("delete_expense", { id }),
  printers: () => call<string[]>("list_printers"),
  printReceipt: (saleId: string, openDrawer?: boolean | null) => call<null>("print_receipt", { saleId, openDrawer }),
  testPrint: (printer: string) => call<null>("test_print", { printer }),
  openDrawer: () => call<null>("open_cash_drawer"),
};
export const salesKeys = {
  lastClosing: ["last-closing"] as const,
  shift: ["shift"] as const,
};

// The sell screen and the checkout.
export const sellKeys = {
  held: ["held"] as const,
  search: (q: string) => ["pos-search", q] as const,
  alternatives: (productId: string) => ["pos-alt", productId] as const,
  favs: ["pos-favs"] as const,
  refills: ["rx-refills"] as const,
  rxActive: (customerId: string | null) => ["rx-active", customerId ?? ""] as const,
};

// Bills, returns, expenses and printers.
export const billKeys = {
  list: (from: string, to: string, q: string) => ["sales", from, to, q] as const,
  sale: (idOrInvoice: string) => ["sale", idOrInvoice] as const,
  expenses: (month: string) => ["expenses", month] as const,
  printers: ["printers"] as const,
};
