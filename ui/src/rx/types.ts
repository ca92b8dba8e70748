// Records the prescription and doctor commands send and take.

import type { Prescription, PrescriptionLine } from "../shared/prescription";

export type { Prescription, PrescriptionLine };

export interface Doctor {
  id: string | null;
  name: string;
  specialty: string | null;
  clinic: string | null;
  registrationNo: string | null;
  phone: string | null;
}

export interface RxLineInput {
  productId: string;
  dose: number;
  frequency: string;
  days: number;
  qtyBase: number;
  note: string | null;
}

export interface RxInput {
  id: string | null;
  customerId: string;
  doctorId: string | null;
  dateWritten: string;
  refillsAllowed: number;
  notes: string | null;
  imageData: string | null;
  removeImage?: boolean;
  lines: RxLineInput[];
}

export type RxTab = "active" | "refill" | "all";
