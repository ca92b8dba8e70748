// The set-up wizard's fixed data and rules.
import { firstName } from "../shared/format";
import type { SetupInput } from "../shared/types";

export interface BusinessType {
  key: string;
  title: string;
  description: string;
  available: boolean;
}

export const BUSINESS_TYPES: BusinessType[] = [
  { key: "pharmacy", title: "Pharmacy", description: "Batches, expiry, prescriptions, controlled medicines", available: true },
  { key: "general", title: "General store", description: "Everyday retail with barcodes", available: true },
  { key: "grocery", title: "Grocery", description: "Sold by weight, scale labels, expiry", available: true },
  { key: "clothing", title: "Clothing", description: "Sizes and colours, each with its own stock", available: true },
  { key: "electronics", title: "Electronics", description: "IMEI / serial per piece, warranty on the bill", available: true },
  { key: "restaurant", title: "Restaurant", description: "Tables, kitchen and recipes", available: false },
  { key: "salon", title: "Salon", description: "Services and appointments", available: false },
  { key: "wholesale", title: "Wholesale", description: "Trade prices for wholesale customers", available: true },
  { key: "bakery", title: "Bakery", description: "Production and short expiry", available: false },
];

export const STEPS = ["Type of business", "Shop details", "Owner account", "Getting started"];

export interface SetupForm {
  vertical: string;
  businessName: string;
  branchName: string;
  address: string;
  phone: string;
  licenseNo: string;
  ownerName: string;
  pin: string;
  pin2: string;
}

export const EMPTY_FORM: SetupForm = {
  vertical: "pharmacy",
  businessName: "",
  branchName: "",
  address: "",
  phone: "",
  licenseNo: "",
  ownerName: "",
  pin: "",
  pin2: "",
};

export function pinValid(f: SetupForm): boolean {
  return /^\d{4,6}$/.test(f.pin) && f.pin === f.pin2;
}

/** Whether the primary button of step `step` (0-based) may be pressed. */
export function canContinue(step: number, f: SetupForm): boolean {
  if (step === 1) return f.businessName.trim() !== "" && f.branchName.trim() !== "";
  if (step === 2) return f.ownerName.trim() !== "" && pinValid(f);
  return true;
}

const orNull = (v: string) => (v === "" ? null : v);

export function setupInput(f: SetupForm): SetupInput {
  return {
    vertical: f.vertical,
    businessName: f.businessName,
    branchName: f.branchName,
    address: orNull(f.address),
    phone: orNull(f.phone),
    licenseNo: f.vertical === "pharmacy" ? orNull(f.licenseNo) : null,
    ownerName: f.ownerName,
    pin: f.pin,
  };
}

export function welcomeText(f: SetupForm): string {
  return `Welcome, ${firstName(f.ownerName)}. ${f.businessName.trim()} is ready.`;
}
