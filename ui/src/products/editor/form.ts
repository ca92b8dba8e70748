// The product editor's form: start states, checks, variants and the record a save sends.
import { formatMoney, moneyInputText, parseMoney, pluralWord } from "../../shared/format";
import { priceMargin } from "../page";
import type { Product, ProductInput } from "../types";

export const DOSAGE_FORMS = [
  "Tablet", "Capsule", "Syrup", "Suspension", "Injection", "Vial", "Inhaler", "Drops",
  "Cream", "Ointment", "Sachet", "Effervescent", "Powder", "Device", "Other",
];

export interface UnitRow {
  key: number;
  name: string;
  factor: string;
  price: string;
  wholesale: string;
  barcode: string;
}

export interface BatchRow {
  key: number;
  batchNo: string;
  mfgDate: string;
  expDate: string;
  qty: string;
  cost: string;
}

export interface AttrRow {
  key: number;
  name: string;
  value: string;
}

export interface EditorForm {
  name: string;
  strength: string;
  form: string;
  generic: string;
  manufacturer: string;
  category: string;
  barcode: string;
  sku: string;
  defaultUnit: string;
  minStock: string;
  reorderLevel: string;
  supplierId: string;
  rack: string;
  maxDiscount: string;
  trackExpiry: boolean;
  rx: boolean;
  controlled: boolean;
  schedule: string;
  allergyClass: string;
  cold: boolean;
  units: UnitRow[];
  batches: BatchRow[];
  soldByWeight: boolean;
  trackSerial: boolean;
  warrantyMonths: string;
  attrs: AttrRow[];
  variantOf: string | null;
  sizes: string;
  colours: string;
}

let nextKey = 1;
export const rowKey = () => nextKey++;

export const unitRow = (name: string, factor: string, price = "", wholesale = "", barcode = ""): UnitRow => ({
  key: rowKey(), name, factor, price, wholesale, barcode,
});
export const batchRow = (): BatchRow => ({ key: rowKey(), batchNo: "", mfgDate: "", expDate: "", qty: "", cost: "" });

export function newForm(pharmacy: boolean): EditorForm {
  const base: EditorForm = {
    name: "", strength: "", form: "Tablet", generic: "", manufacturer: "", category: "", barcode: "", sku: "",
    defaultUnit: "Strip", minStock: "", reorderLevel: "", supplierId: "", rack: "", maxDiscount: "100",
    trackExpiry: true, rx: false, controlled: false, schedule: "Schedule IV", allergyClass: "", cold: false,
    units: [unitRow("Tablet", "1"), unitRow("Strip", "10")], batches: [batchRow()],
    soldByWeight: false, trackSerial: false, warrantyMonths: "", attrs: [], variantOf: null, sizes: "", colours: "",
  };
  if (pharmacy) return base;
  return { ...base, units: [unitRow("Piece", "1")], defaultUnit: "Piece", trackExpiry: false, form: "", batches: [] };
}

const countText = (n: number | undefined) => (n ? String(n) : "");

export function formFromProduct(p: Product): EditorForm {
  return {
    name: p.name,
    strength: p.strength ?? "",
    form: p.dosageForm ?? "Tablet",
    generic: p.generic ?? "",
    manufacturer: p.manufacturer ?? "",
    category: p.category ?? "",
    barcode: p.barcode ?? "",
    sku: p.sku ?? "",
    defaultUnit: p.defaultUnit ?? p.baseUnit,
    minStock: countText(p.minStock),
    reorderLevel: countText(p.reorderLevel),
    supplierId: p.supplierId ?? "",
    rack: p.rack ?? "",
    maxDiscount: String(p.maxDiscountPct ?? 100),
    trackExpiry: p.trackExpiry ?? true,
    rx: !!p.rxRequired,
    controlled: !!p.controlled,
    schedule: p.controlled || "Schedule IV",
    allergyClass: p.allergyClass ?? "",
    cold: !!p.coldChain,
    units: p.units.map((u) =>
      unitRow(u.name, String(u.factor), moneyInputText(u.price), u.wholesalePrice ? moneyInputText(u.wholesalePrice) : "", u.barcode ?? ""),
    ),
    batches: [],
    soldByWeight: !!p.soldByWeight,
    trackSerial: !!p.trackSerial,
    warrantyMonths: countText(p.warrantyMonths),
    attrs: Object.entries(p.attributes ?? {}).map(([name, value]) => ({ key: rowKey(), name, value: value == null ? "" : String(value) })),
    variantOf: p.variantOf ?? null,
    sizes: "",
    colours: "",
  };
}

/** Another size or colour of `p`: its values without codes, the attribute keys with empty values. */
export function variantForm(p: Product): EditorForm {
  const f = formFromProduct(p);
  const keys = Object.keys(p.attributes ?? {});
  return {
    ...f,
    barcode: "",
    sku: "",
    units: f.units.map((u) => ({ ...u, barcode: "" })),
    variantOf: p.variantOf ?? p.id,
    attrs: (keys.length ? keys : ["Size", "Colour"]).map((name) => ({ key: rowKey(), name, value: "" })),
  };
}

export const baseLabel = (f: EditorForm) => f.units[0]?.name.trim() || "Unit";

/** A whole number read from typed text, or NaN. */
export function wholeNumber(text: string): number {
  const t = text.trim();
  return /^\d+$/.test(t) ? parseInt(t, 10) : NaN;
}

export function defaultUnitRow(f: EditorForm): UnitRow | undefined {
  return f.units.find((u) => u.name === f.defaultUnit) ?? f.units[1] ?? f.units[0];
}

export function unitProblem(f: EditorForm): string | null {
  if (f.units.some((u) => u.name.trim() === "")) return "Every unit needs a name.";
  const names = f.units.map((u) => u.name.trim().toLowerCase());
  if (new Set(names).size !== names.length) return "Two units have the same name.";
  if (f.units.some((u, i) => i > 0 && !(wholeNumber(u.factor) > 1))) return `Each pack must contain more than one ${baseLabel(f).toLowerCase()}.`;
  return null;
}

export function lacksPrice(f: EditorForm): boolean {
  return !f.units.some((u) => (parseMoney(u.price) ?? 0) > 0);
}

export const batchIsEmpty = (b: BatchRow) => b.batchNo.trim() === "" && b.expDate === "" && b.qty.trim() === "";

export function batchProblem(b: BatchRow, trackExpiry: boolean, today: string): string | null {
  if (batchIsEmpty(b)) return null;
  if (b.batchNo.trim() === "") return "Batch number needed";
  if (trackExpiry && b.expDate === "") return "Expiry needed";
  if (b.expDate !== "" && b.expDate < today) return "Already expired";
  if (b.mfgDate !== "" && b.expDate !== "" && !(b.mfgDate < b.expDate)) return "Expiry must be after manufacture";
  if (!(wholeNumber(b.qty) > 0)) return "Quantity needed";
  return null;
}

export function stillNeeded(f: EditorForm, pharmacy: boolean, today: string): string[] {
  const out: string[] = [];
  if (f.name.trim() === "") out.push("name");
  if (pharmacy && f.generic.trim() === "") out.push("generic");
  if (lacksPrice(f)) out.push("a sale price");
  if (unitProblem(f)) out.push("units");
  if (f.batches.some((b) => batchProblem(b, f.trackExpiry, today))) out.push("opening batches");
  return out;
}

const splitList = (t: string) => t.split(",").map((s) => s.trim()).filter(Boolean);

/** Attribute sets of every size with every colour; empty when neither list has anything. */
export function combinations(sizes: string, colours: string): Record<string, string>[] {
  const s = splitList(sizes);
  const c = splitList(colours);
  if (s.length === 0 && c.length === 0) return [];
  const out: Record<string, string>[] = [];
  for (const size of s.length ? s : [""]) {
    for (const colour of c.length ? c : [""]) {
      const set: Record<string, string> = {};
      if (size) set.Size = size;
      if (colour) set.Colour = colour;
      out.push(set);
    }
  }
  return out;
}

export function combinationHint(sets: Record<string, string>[]): string {
  const shown = sets.slice(0, 4).map((s) => Object.values(s).join(" ")).join(", ");
  return `${sets.length} products will be made: ${shown}${sets.length > 4 ? "…" : ""}`;
}

export function formAttributes(f: EditorForm): Record<string, string> {
  const out: Record<string, string> = {};
  for (const a of f.attrs) if (a.name.trim() && a.value.trim()) out[a.name.trim()] = a.value.trim();
  return out;
}

const textOrNull = (t: string) => (t.trim() === "" ? null : t.trim());
const countOrZero = (t: string) => {
  const n = wholeNumber(t);
  return Number.isNaN(n) ? 0 : n;
};

/** The maximum discount sent: absent (the back end's full discount) when cleared or unreadable. */
export function maxDiscountValue(text: string): number | null {
  const t = text.trim();
  if (t === "" || !/^(\d+\.?\d*|\.\d+)$/.test(t)) return null;
  return Number(t);
}

export interface SaveShape {
  id: string | null;
  attributes: Record<string, string>;
  variantOf: string | null;
  firstSave: boolean;
  withCodes: boolean;
}

export function buildInput(f: EditorForm, pharmacy: boolean, s: SaveShape): ProductInput {
  const def = defaultUnitRow(f);
  const packSize = Number.isNaN(wholeNumber(def?.factor ?? "")) ? 1 : Math.max(wholeNumber(def!.factor), 1);
  return {
    id: s.id,
    name: f.name.trim(),
    manufacturer: textOrNull(f.manufacturer),
    category: textOrNull(f.category),
    barcode: s.withCodes ? textOrNull(f.barcode) : null,
    sku: s.withCodes ? textOrNull(f.sku) : null,
    defaultUnit: def?.name.trim() ?? null,
    minStock: countOrZero(f.minStock),
    reorderLevel: countOrZero(f.reorderLevel),
    supplierId: textOrNull(f.supplierId),
    rack: textOrNull(f.rack),
    maxDiscountPct: maxDiscountValue(f.maxDiscount),
    trackExpiry: f.trackExpiry,
    soldByWeight: f.soldByWeight,
    trackSerial: f.trackSerial,
    warrantyMonths: countOrZero(f.warrantyMonths),
    attributes: Object.keys(s.attributes).length ? s.attributes : null,
    variantOf: s.variantOf,
    units: f.units.map((u, i) => ({
      name: u.name.trim(),
      factor: i === 0 ? 1 : countOrZero(u.factor),
      price: parseMoney(u.price) ?? 0,
      wholesalePrice: parseMoney(u.wholesale) ?? 0,
      barcode: s.withCodes ? textOrNull(u.barcode) : null,
    })),
    pharma: pharmacy
      ? {
          generic: textOrNull(f.generic),
          strength: textOrNull(f.strength),
          dosageForm: textOrNull(f.form),
          allergyClass: textOrNull(f.allergyClass),
          rxRequired: f.rx || f.controlled,
          controlledSchedule: f.controlled ? f.schedule.trim() || "Controlled" : null,
          coldChain: f.cold,
        }
      : null,
    openingBatches:
      s.id === null && s.firstSave
        ? f.batches
            .filter((b) => b.batchNo.trim() !== "" && b.qty.trim() !== "")
            .map((b) => ({
              batchNo: b.batchNo.trim(),
              mfgDate: b.mfgDate || null,
              expDate: b.expDate || null,
              qty: countOrZero(b.qty),
              costPerBase: (parseMoney(b.cost) ?? 0) / packSize,
            }))
        : [],
  };
}

/** Margin per cent of a unit row against the average cost per base unit, or null when not shown. */
export function rowMargin(u: UnitRow, index: number, avgCost: number): number | null {
  const price = parseMoney(u.price) ?? 0;
  if (!avgCost || price <= 0) return null;
  return priceMargin(price, avgCost, index === 0 ? 1 : countOrZero(u.factor));
}

export function unitsBadge(f: EditorForm): string {
  const base = baseLabel(f);
  const parts = f.units
    .slice(1)
    .filter((u) => u.name.trim() !== "" && u.factor.trim() !== "")
    .map((u) => `1 ${u.name.trim()} = ${u.factor.trim() === "1" ? `1 ${base}` : `${u.factor.trim()} ${pluralWord(base)}`}`);
  return parts.length ? parts.join(" · ") : `Sold by the ${base.toLowerCase()}`;
}

/** The weighed-goods units: g and kg, keeping a kilogram price already typed. */
export function weighedUnits(f: EditorForm): Pick<EditorForm, "units" | "defaultUnit"> {
  const kgPrice = f.units.find((u) => u.factor === "1000")?.price ?? "";
  return { units: [unitRow("g", "1"), unitRow("kg", "1000", kgPrice)], defaultUnit: "kg" };
}

export function readyLine(f: EditorForm, needed: string[]): string {
  const head = needed.length ? "Still needed: " + needed.join(", ") : "Ready to save";
  const def = defaultUnitRow(f);
  const price = def ? parseMoney(def.price) : null;
  return price && price > 0 && def ? `${head} · sells at ${formatMoney(price)} per ${def.name.trim().toLowerCase()}` : head;
}
