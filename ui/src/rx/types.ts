// Records the prescription and doctor commands send and take.

export interface PrescriptionLine {
  id: string;
  productId: string;
  name: string;
  baseUnit: string;
  controlled: boolean;
  dose: number;
  frequency: string;
  days: number;
  qtyBase: number;
  note: string | null;
}

export interface Prescription {
  id: string;
  number: string;
  customerId: string;
  customerName: string;
  customerAllergies: string | null;
  doctorId: string | null;
  doctorName: string | null;
  doctorSpecialty: string | null;
  doctorClinic: string | null;
  doctorReg: string | null;
  dateWritten: string;
  status: string;
  refillsAllowed: number;
  dispensed: number;
  lastDispensed: string | null;
  refillDue: boolean;
  nextDue: string | null;
  hasImage: boolean;
  notes: string | null;
  lines: PrescriptionLine[];
}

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
