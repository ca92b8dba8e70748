// Query keys of the frame and the settings screen.
export const coreKeys = {
  settings: ["settings"] as const,
  dashboard: ["dashboard"] as const,
  cloud: ["cloud"] as const,
  update: ["update"] as const,
  version: ["version"] as const,
  palMeds: (q: string) => ["pal-meds", q] as const,
  palCust: (q: string) => ["pal-cust", q] as const,
  palBills: (q: string) => ["pal-bills", q] as const,
  suppliers: ["suppliers"] as const,
};
