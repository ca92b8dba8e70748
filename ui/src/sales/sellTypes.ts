// Records the sell screen and the checkout read from the program.
import type { HeldPayload } from "../shared/cart/types";
import type { Prescription } from "../shared/prescription";

export type { HeldPayload };

/** What a held bill keeps of the cart. */
export interface HeldSale {
  id: string;
  label: string;
  customerId: string | null;
  /** Null when the stored payload could not be read. */
  payload: Partial<HeldPayload> | null;
  createdAt: string;
}

/** A prescription as the prescription list answers it. */
/** A prescription as the till lists and attaches it. */
export type RxEntry = Pick<Prescription, "id" | "number" | "customerId" | "customerName" | "doctorName" | "dateWritten" | "lines" | "refillDue">;

export interface SaleLineBatchDetail {
  batchId: string;
  batchNo: string;
  expDate: string | null;
  qtyBase: number;
  returnedBase: number;
}

export interface SaleLineDetail {
  id: string;
  productId: string;
  name: string;
  strength: string | null;
  baseUnit: string;
  unitName: string;
  unitFactor: number;
  qty: number;
  unitPrice: number;
  discount: number;
  total: number;
  coldChain: boolean;
  batches: SaleLineBatchDetail[];
  returnedBase: number;
  pricePer: number;
  serials: string | null;
  warrantyUntil: string | null;
  attributes: Record<string, unknown> | null;
}

export interface SalePaymentDetail {
  method: string;
  amount: number;
  tendered: number | null;
  reference: string | null;
}

/** One stored bill. */
export interface SaleDetail {
  id: string;
  invoiceNo: string;
  createdAt: string;
  status: string;
  customerId: string | null;
  customerName: string | null;
  customerPhone: string | null;
  customerBalance: number | null;
  userName: string;
  subtotal: number;
  lineDiscount: number;
  billDiscount: number;
  rounding: number;
  total: number;
  costTotal: number | null;
  prescriptionId: string | null;
  prescriptionNumber: string | null;
  rxNote: string | null;
  approvedBy: string | null;
  lines: SaleLineDetail[];
  payments: SalePaymentDetail[];
  returnsTotal: number;
  change: number;
}

export interface PaymentInput {
  method: "cash" | "card" | "wallet" | "account";
  amount: number;
  tendered: number | null;
  reference: string | null;
}

/** The cash summary of a shift, as current_shift and close_shift send it. */
export interface ShiftSummary {
  userName: string;
  openedAt: string;
  bills: number;
  openingCash: number;
  cashSales: number;
  cashRefunds: number;
  cashOther: number;
  expectedCash: number;
  otherPayments: number;
}
