// The shop modules the settings screen lists, and the badge each shows.
export const MODULES: [string, string, string][] = [
  ["pharmacy", "Pharmacy", "Batches & expiry, FEFO, generic/salt search, prescriptions, controlled register, allergies"],
  ["general", "General store", "Standard retail on the core"],
  ["grocery", "Grocery", "Weighed items, scale barcodes, perishables"],
  ["clothing", "Clothing", "Size and colour variants, styles"],
  ["electronics", "Electronics", "IMEI & serial numbers, warranty, repairs"],
  ["restaurant", "Restaurant", "Tables, kitchen tickets, modifiers, recipes"],
  ["salon", "Salon", "Services, appointments, commissions"],
  ["wholesale", "Wholesale", "Customer price lists, bulk orders"],
  ["bakery", "Bakery", "Production batches, ingredients"],
];

export function moduleBadge(id: string, vertical: string | undefined): "Active" | "Available" | "Planned" {
  if (id === vertical) return "Active";
  return id === "general" || id === "pharmacy" ? "Available" : "Planned";
}
