// Query keys and calls of the prescription screens.
import { useQuery } from "@tanstack/react-query";
import { api } from "../shared/api";
import type { ProductDetail } from "../products";
import type { Doctor, Prescription, RxInput } from "./types";

export const rxKeys = {
  list: (tab: string, q: string) => ["rx", tab, q] as const,
  one: (id: string) => ["rx-one", id] as const,
  doctors: ["doctors"] as const,
};

export const rxApi = {
  list: (filter: string, q: string | null, customerId: string | null) => api.prescriptions(filter, q, customerId) as Promise<Prescription[]>,
  one: (id: string) => api.prescription(id) as Promise<Prescription>,
  image: (id: string) => api.prescriptionImage(id) as Promise<string | null>,
  save: (input: RxInput) => api.savePrescription(input) as Promise<string>,
  close: (id: string) => api.closePrescription(id) as Promise<null>,
  doctors: () => api.doctors() as Promise<Doctor[]>,
  saveDoctor: (input: Doctor) => api.saveDoctor(input) as Promise<string>,
  product: (id: string) => api.product(id) as Promise<ProductDetail>,
};

export function usePrescriptions(tab: string, q: string) {
  return useQuery({ queryKey: rxKeys.list(tab, q), queryFn: () => rxApi.list(tab, q, null) });
}

export function usePrescription(id: string | null | undefined) {
  return useQuery({ queryKey: rxKeys.one(id ?? ""), queryFn: () => rxApi.one(id!), enabled: !!id });
}

export function useDoctors() {
  return useQuery({ queryKey: rxKeys.doctors, queryFn: rxApi.doctors });
}
