// Query keys of the till's frame pieces.
export const salesKeys = {
  lastClosing: ["last-closing"] as const,
  shift: ["shift"] as const,
};

// Bills, returns, expenses and printers.
export const billKeys = {
  list: (from: string, to: string, q: string) => ["sales", from, to, q] as const,
  sale: (idOrInvoice: string) => ["sale", idOrInvoice] as const,
  expenses: (month: string) => ["expenses", month] as const,
  printers: ["printers"] as const,
};
