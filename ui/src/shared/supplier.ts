// The supplier record as the supplier commands send it: purchasing keeps the
// accounts, the product editor and the reports list them.
import { invokeCommand as call } from "./api";

export interface Supplier {
  id: string;
  name: string;
  phone: string | null;
  contactPerson: string | null;
  address: string | null;
  termsDays: number;
  notes: string | null;
  payable: number;
  nextDue: string | null;
  lastPurchase: string | null;
  boughtYtd: number;
}

export const supplierKeys = {
  all: ["suppliers"] as const,
};

/** Typed as the program answers. */
export const supplierCommands = {
  suppliers: () => call<Supplier[]>("list_suppliers"),
};
