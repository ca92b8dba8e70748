// The settings screen's sections and the rules for edits.
export interface SectionDef {
  group: string;
  id: string;
  label: string;
  /** Only people with the settings permission may change its fields. */
  shop: boolean;
}

export const SECTIONS: SectionDef[] = [
  { group: "Shop", id: "business", label: "Business profile", shop: true },
  { group: "Shop", id: "receipt", label: "Receipt & printer", shop: true },
  { group: "Shop", id: "selling", label: "Selling rules", shop: true },
  { group: "This computer", id: "appearance", label: "Appearance", shop: false },
  { group: "This computer", id: "security", label: "Security", shop: true },
  { group: "Data", id: "backup", label: "Backup & restore", shop: false },
  { group: "Data", id: "sync", label: "Sync & cloud", shop: false },
  { group: "Data", id: "modules", label: "Business modules", shop: false },
  { group: "Data", id: "about", label: "About", shop: false },
];

export function firstSection(param: string | undefined, maySettings: boolean): string {
  if (param) return param;
  return maySettings ? "business" : "appearance";
}

/** A section id outside the table shows About. */
export function shownSection(id: string): SectionDef {
  return SECTIONS.find((s) => s.id === id) ?? SECTIONS[SECTIONS.length - 1];
}

/** Edited keys whose text differs from the loaded text. */
export function changedValues(edits: Record<string, string>, loaded: Record<string, string>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(edits)) if (v !== (loaded[k] ?? "")) out[k] = v;
  return out;
}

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
