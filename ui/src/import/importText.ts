// The field lists of the import dialog and the texts it shows.
import { formatCount, plural } from "../shared/format";
import type { ImportKind, ImportResult, Mapping } from "./queries";

export interface ImportFieldInfo {
  key: string;
  label: string;
  required?: boolean;
}

export const IMPORT_FIELDS: Record<ImportKind, ImportFieldInfo[]> = {
  products: [
    { key: "name", label: "Product name", required: true },
    { key: "generic", label: "Generic / salt" },
    { key: "strength", label: "Strength" },
    { key: "form", label: "Dosage form" },
    { key: "manufacturer", label: "Manufacturer" },
    { key: "category", label: "Category" },
    { key: "barcode", label: "Barcode" },
    { key: "base_unit", label: "Smallest unit (Tablet, Piece)" },
    { key: "pack_unit", label: "Pack unit (Strip, Box)" },
    { key: "pack_size", label: "Pack size (units in a pack)" },
    { key: "price", label: "Sale price (per pack)", required: true },
    { key: "cost", label: "Cost (per pack)" },
    { key: "stock", label: "Stock now (packs)" },
    { key: "batch", label: "Batch number" },
    { key: "expiry", label: "Expiry" },
    { key: "rx", label: "Prescription needed (yes/no)" },
    { key: "min_stock", label: "Minimum stock (packs)" },
    { key: "rack", label: "Rack / shelf" },
  ],
  customers: [
    { key: "name", label: "Customer name", required: true },
    { key: "phone", label: "Phone" },
    { key: "balance", label: "Amount they owe now (Rs)" },
    { key: "credit", label: "Credit allowed (yes/no)" },
    { key: "allergies", label: "Allergies" },
    { key: "notes", label: "Notes" },
  ],
};

/** The last part of a path after "/" or "\". */
export function fileNameOf(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1];
}

/** How a column is offered in the selectors: its header, or "Column N" for an empty one. */
export function columnLabel(header: string, index: number): string {
  return header === "" ? `Column ${index + 1}` : header;
}

export function requiredMapped(kind: ImportKind, mapping: Mapping): boolean {
  return IMPORT_FIELDS[kind].every((f) => !f.required || mapping[f.key] !== undefined);
}

/** The mapping with one field set to a column, or removed for "Not in the file". */
export function withColumn(mapping: Mapping, key: string, column: number | null): Mapping {
  const next = { ...mapping };
  if (column === null) delete next[key];
  else next[key] = column;
  return next;
}

export function resultText(kind: ImportKind, r: ImportResult): string {
  let text = plural(r.created, kind === "products" ? "product" : "customer") + " added";
  if (r.updated !== 0) text += ", " + plural(r.updated, "price") + " updated";
  if (r.skipped !== 0) text += `, ${formatCount(r.skipped)} skipped (empty or already in Tillane)`;
  return text + ".";
}

export function problemsText(count: number): string {
  return plural(count, "row") + " not imported. Fix them in the file and import it again; rows already imported are skipped.";
}

export const NOTES: Record<ImportKind, { intro: string; sample: string }> = {
  products: {
    intro:
      "Most shops already have a product list from their old software or a distributor. Export it to Excel, then choose it here. You can match its columns before anything is saved.",
    sample: "With a pack size, price, cost and stock are per pack; without one, per unit. Medicines with stock need an expiry.",
  },
  customers: {
    intro: "Bring your customer list, including what each customer owes (udhaar), from Excel or CSV.",
    sample: "A balance makes the customer a credit customer with that opening balance.",
  },
};
