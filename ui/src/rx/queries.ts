// Query keys and calls of the prescription screens.
import { useQuery } from "@tanstack/react-query";
import type { Doctor, Prescription, RxInput } from "./types";
import { invokeCommand as call } from "../shared/api";
import { prescriptionCommands, prescriptionKeys } from "../shared/prescription";
import { productCommands } from "../products";

/** The commands of this area, typed as the program answers them. */
export const rxCommands = {
  doctors: () => call<Doctor[]>("list_doctors"),
  saveDoctor: (input: Doctor) => call<string>("save_doctor", { input }),
  prescription: (id: string) => call<Prescription>("get_prescription", { id }),
  prescriptionImage: (id: string) => call<string | null>("prescription_image", { id }),
  savePrescription: (input: RxInput) => call<string>("save_prescription", { input }),
  closePrescription: (id: string) => call<null>("close_prescription", { id }),
};

export const rxKeys = {
  one: (id: string) => ["rx-one", id] as const,
  doctors: ["doctors"] as const,
};

export const rxApi = {
  list: (filter: string, q: string | null, customerId: string | null) => prescriptionCommands.prescriptions(filter, q, customerId),
  one: (id: string) => rxCommands.prescription(id),
  image: (id: string) => rxCommands.prescriptionImage(id),
  save: (input: RxInput) => rxCommands.savePrescription(input),
  close: (id: string) => rxCommands.closePrescription(id),
  doctors: () => rxCommands.doctors(),
  saveDoctor: (input: Doctor) => rxCommands.saveDoctor(input),
  product: (id: string) => productCommands.product(id),
};

export function usePrescriptions(tab: string, q: string) {
  return useQuery({ queryKey: prescriptionKeys.list(tab, q), queryFn: () => rxApi.list(tab, q, null) });
}

export function usePrescription(id: string | null | undefined) {
  return useQuery({ queryKey: rxKeys.one(id ?? ""), queryFn: () => rxApi.one(id!), enabled: !!id });
}

export function useDoctors() {
  return useQuery({ queryKey: rxKeys.doctors, queryFn: rxApi.doctors });
}
