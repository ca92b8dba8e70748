// Records the customer commands send and take, as the screens read them.

export interface Customer {
  id: string;
  name: string;
  phone: string | null;
  allergies: string | null;
  tags: string[];
  creditAllowed: boolean;
  priceTier: string;
  notes: string | null;
  balance: number;
  visits: number;
  lifetime: number;
  lastVisit: string | null;
  createdAt: string;
  refillDue: boolean;
}

export interface LedgerEntry {
  id: string;
  createdAt: string;
  kind: string;
  amount: number;
  note: string | null;
  balance: number;
  userName: string | null;
}

export interface RecentItem {
  productId: string;
  name: string;
  generic: string | null;
  lastBought: string;
  unitName: string;
  times: number;
}

export interface CustomerSaleRow {
  id: string;
  invoiceNo: string;
  createdAt: string;
  items: number;
  total: number;
  methods: string;
}

export interface CustomerDetail {
  customer: Customer;
  ledger: LedgerEntry[];
  recentItems: RecentItem[];
  sales: CustomerSaleRow[];
}

export interface CustomerInput {
  id: string | null;
  name: string;
  phone: string | null;
  allergies: string | null;
  tags: string[];
  creditAllowed: boolean;
  priceTier: string;
  notes: string | null;
  openingBalance: number | null;
}

export type CustomerFilter = "all" | "balance" | "refill" | "wholesale";
