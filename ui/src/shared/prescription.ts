// The prescription record as the prescription commands send it: the customer
// page lists a customer's, the till attaches one to a bill.
import { invokeCommand as call } from "./api";

export const prescriptionKeys = {
  list: (tab: string, q: string) => ["rx", tab, q] as const,
  /** A customer's, under the same "rx" keys, so whatever reloads those reloads these. */
  ofCustomer: (customerId: string) => ["rx", "all", customerId] as const,
};

/** Typed as the program answers. */
export const prescriptionCommands = {
  prescriptions: (filter: string, q?: string | null, customerId?: string | null) => call<Prescription[]>("list_prescriptions", { filter, q, customerId }),
};

export interface PrescriptionLine {
  id: string;
  productId: string;
  name: string;
  baseUnit: string;
  controlled: boolean;
  dose: number;
  frequency: string;
  days: number;
  qtyBase: number;
  note: string | null;
}

export interface Prescription {
  id: string;
  number: string;
  customerId: string;
  customerName: string;
  customerAllergies: string | null;
  doctorId: string | null;
  doctorName: string | null;
  doctorSpecialty: string | null;
  doctorClinic: string | null;
  doctorReg: string | null;
  dateWritten: string;
  status: string;
  refillsAllowed: number;
  dispensed: number;
  lastDispensed: string | null;
  refillDue: boolean;
  nextDue: string | null;
  hasImage: boolean;
  notes: string | null;
  lines: PrescriptionLine[];
}
