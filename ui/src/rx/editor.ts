// The prescription editor's form: lines as typed, the quantity rule, what
// blocks a save, and the input sent to save_prescription.
import { allergyMatch } from "../customers";
import type { Product } from "../products";
import { readDecimal, readWhole, suggestedQty } from "./dose";
import type { Prescription, PrescriptionLine, RxInput } from "./types";

export const frequencyChoices: [string, string][] = [
  ["1+0+0", "Morning"],
  ["0+1+0", "Noon"],
  ["0+0+1", "Night"],
  ["1+0+1", "Morning + night"],
  ["1+1+1", "Three times"],
  ["1+1+1+1", "Four times"],
  ["SOS", "When needed"],
];

export const refillChoices = [0, 1, 2, 3, 4, 5, 6, 11];

export interface Patient {
  id: string;
  name: string;
  phone: string | null;
  allergies: string | null;
}

export interface RxLineForm {
  key: string;
  productId: string;
  /** The name the prescription gave the line, shown while (or if) the product cannot be read. */
  name: string;
  product: Product | null;
  /** "loading" until the product is read; "failed" when it could not be. */
  state: "ready" | "loading" | "failed";
  dose: string;
  freq: string;
  days: string;
  qty: string;
  qtyTouched: boolean;
  note: string;
}

let lastKey = 0;
const nextKey = () => `rl${++lastKey}`;

export function newLine(product: Product): RxLineForm {
  return {
    key: nextKey(),
    productId: product.id,
    name: product.name,
    product,
    state: "ready",
    dose: "1",
    freq: "1+0+1",
    days: "5",
    qty: String(suggestedQty("1", "1+0+1", "5")),
    qtyTouched: false,
    note: "",
  };
}

/** A saved line as the form shows it; its product is read afterwards. */
export function lineFromSaved(l: PrescriptionLine): RxLineForm {
  const dose = String(l.dose);
  const days = String(l.days);
  return {
    key: nextKey(),
    productId: l.productId,
    name: l.name,
    product: null,
    state: "loading",
    dose,
    freq: l.frequency,
    days,
    qty: String(l.qtyBase),
    qtyTouched: l.qtyBase !== suggestedQty(dose, l.frequency, days),
    note: l.note ?? "",
  };
}

export const doseChars = (t: string) => t.replace(/[^0-9.]/g, "");
export const digitChars = (t: string) => t.replace(/\D/g, "");

/** A change typed into a line: a typed quantity sticks, otherwise it follows dose, frequency and days. */
export function editLine(line: RxLineForm, changes: Partial<Pick<RxLineForm, "dose" | "freq" | "days" | "qty" | "note">>): RxLineForm {
  const next = { ...line, ...changes };
  if (changes.dose !== undefined) next.dose = doseChars(changes.dose);
  if (changes.days !== undefined) next.days = digitChars(changes.days);
  if (changes.qty !== undefined) {
    next.qty = digitChars(changes.qty);
    next.qtyTouched = true;
  } else if (!line.qtyTouched && (changes.dose !== undefined || changes.freq !== undefined || changes.days !== undefined)) {
    next.qty = String(suggestedQty(next.dose, next.freq, next.days));
  }
  return next;
}

export function lineAllergy(line: RxLineForm, patient: Patient | null): boolean {
  return !!patient && !!line.product && allergyMatch(patient.allergies, line.product.allergyClass);
}

const positiveDecimal = (t: string) => {
  const v = readDecimal(t);
  return v !== null && v > 0;
};
const positiveWhole = (t: string) => {
  const v = readWhole(t);
  return v !== null && v > 0;
};

export function lineNumbersOk(line: RxLineForm): boolean {
  return positiveDecimal(line.dose) && positiveWhole(line.days) && positiveWhole(line.qty);
}

/** Why the form cannot be saved yet, or null when it can. */
export function saveBlock(patient: Patient | null, lines: RxLineForm[]): string | null {
  if (!patient) return "Choose the patient.";
  if (lines.length === 0) return "Add the medicines on the prescription.";
  const failed = lines.find((l) => l.state === "failed");
  if (failed) return `${failed.name} could not be loaded. Remove the line or open the prescription again.`;
  if (lines.some((l) => l.state === "loading")) return "Loading the medicines…";
  if (lines.some((l) => lineAllergy(l, patient))) return "Remove the medicine the patient is allergic to.";
  if (!lines.every(lineNumbersOk)) return "Dose, days and quantity must be more than zero.";
  return null;
}

export interface RxForm {
  patient: Patient | null;
  doctorId: string;
  dateWritten: string;
  refills: string;
  notes: string;
  photo: string | null;
  photoChanged: boolean;
  lines: RxLineForm[];
}

/** What save_prescription receives; call only when saveBlock is null. */
export function rxInput(form: RxForm, existing: Prescription | null): RxInput {
  const removing = form.photoChanged && form.photo === null && !!existing?.hasImage;
  return {
    id: existing?.id ?? null,
    customerId: form.patient!.id,
    doctorId: form.doctorId || null,
    dateWritten: form.dateWritten,
    refillsAllowed: readWhole(form.refills) ?? 0,
    notes: form.notes.trim() === "" ? null : form.notes,
    imageData: form.photoChanged ? form.photo : null,
    removeImage: removing,
    lines: form.lines.map((l) => ({
      productId: l.productId,
      dose: readDecimal(l.dose)!,
      frequency: l.freq,
      days: readWhole(l.days)!,
      qtyBase: readWhole(l.qty)!,
      note: l.note.trim() === "" ? null : l.note,
    })),
  };
}
