// Query keys of the till's frame pieces.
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
