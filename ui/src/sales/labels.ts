// Label items, how they fill A4 sheets of 24, and the labels dialog's count line.
import { productLabel } from "../products";
import type { Product, ProductUnit } from "../products";
import { plural } from "../shared/format";

export const LABELS_PER_SHEET = 24;

export interface LabelItem {
  name: string;
  price: number;
  unit: string;
  code: string;
  copies: number;
}

/** The unit's barcode, else the product's, else its SKU, else the id's last 8 characters in capitals. */
export function labelCode(p: Pick<Product, "id" | "barcode" | "sku">, unit: Pick<ProductUnit, "barcode"> | undefined): string {
  for (const c of [unit?.barcode, p.barcode, p.sku]) if (c) return c;
  return p.id.slice(-8).toUpperCase();
}

export function labelItem(p: Product, unit: ProductUnit | undefined, copiesText: string): LabelItem {
  return {
    name: productLabel(p),
    price: unit?.price ?? 0,
    unit: unit?.name ?? p.baseUnit,
    code: labelCode(p, unit),
    copies: copiesText === "" ? 0 : parseInt(copiesText, 10) || 0,
  };
}

/** Every item repeated by its copies, in order, cut into sheets of 24. */
export function labelSheets(items: LabelItem[]): LabelItem[][] {
  const all: LabelItem[] = [];
  for (const it of items) for (let i = 0; i < it.copies; i++) all.push(it);
  const sheets: LabelItem[][] = [];
  for (let i = 0; i < all.length; i += LABELS_PER_SHEET) sheets.push(all.slice(i, i + LABELS_PER_SHEET));
  return sheets;
}

/** "25 labels · 2 sheets"; the word "labels" stays plural for one. */
export function labelCountText(total: number): string {
  const sheets = Math.ceil(total / LABELS_PER_SHEET);
  return `${total} labels · ${plural(sheets, "sheet")}`;
}
