// The bill in progress at the till, as the cart store keeps it.
import type { Product } from "../product";

/** The customer on a bill, as the customer search returns it. */
export interface CartCustomer {
  id: string;
  name: string;
  phone?: string | null;
  balance?: number;
  allergies?: string | null;
  tags?: string[] | null;
  creditAllowed?: boolean;
  priceTier?: string | null;
}

/** "pct": value is a percent; "amt": value is paisa. */
export interface BillDiscount {
  kind: "pct" | "amt";
  value: number;
  reason?: string | null;
}

export interface CartRx {
  id: string;
  number: string;
  doctorName?: string | null;
}

export interface CartLine {
  key: string;
  product: Product;
  unitName: string;
  /** Always 1 on a weighed line. */
  qty: number;
  batchId: string | null;
  discountPct: number;
  /** A price typed at the till, paisa; null sells at the list price. */
  unitPrice: number | null;
  overrideNote: string | null;
  weightG?: number;
  serials?: string[];
}

/** What the totals and the sale request are built from. */
export interface Cart {
  lines: CartLine[];
  customer: CartCustomer | null;
  billDiscount: BillDiscount | null;
  rx: CartRx | null;
  rxNote: string | null;
}

/** A bill put aside, as hold_sale keeps it. */
export interface HeldPayload {
  lines: CartLine[];
  customer: CartCustomer | null;
  billDiscount: BillDiscount | null;
  rx: CartRx | null;
  rxNote: string | null;
}
