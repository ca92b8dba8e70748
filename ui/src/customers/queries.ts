// Query keys and calls of the customer screens and the picker.
import { keepPreviousData, useQuery, type QueryClient } from "@tanstack/react-query";
import { api } from "../shared/api";
import type { CartCustomer } from "../shared/cart/types";
import type { Prescription } from "../shared/prescription";
import type { Customer, CustomerDetail, CustomerInput } from "./types";

export const customerKeys = {
  list: (filter: string, q: string) => ["customers", filter, q] as const,
  customer: (id: string) => ["customer", id] as const,
  search: (q: string) => ["cust-search", q] as const,
  /** Under the prescriptions' "rx" keys, so whatever reloads those reloads these. */
  prescriptions: (id: string) => ["rx", "all", id] as const,
};

export const customerApi = {
  search: (q: string) => api.searchCustomers(q) as Promise<Customer[]>,
  list: (filter: string, q: string) => api.listCustomers(filter, q) as Promise<Customer[]>,
  customer: (id: string) => api.customer(id) as Promise<CustomerDetail>,
  prescriptions: (id: string) => api.prescriptions("all", null, id) as Promise<Prescription[]>,
  save: (input: CustomerInput) => api.saveCustomer(input) as Promise<Customer>,
  receivePayment: (customerId: string, amount: number, method: string, note: string | null) =>
    api.receiveCustomerPayment(customerId, amount, method, note) as Promise<number>,
};

export function useCustomerSearch(q: string, enabled: boolean) {
  return useQuery({ queryKey: customerKeys.search(q), queryFn: () => customerApi.search(q), enabled, placeholderData: keepPreviousData });
}

export function useCustomerList(filter: string, q: string) {
  return useQuery({ queryKey: customerKeys.list(filter, q), queryFn: () => customerApi.list(filter, q), placeholderData: keepPreviousData });
}

export function useCustomerDetail(id: string | null | undefined) {
  return useQuery({ queryKey: customerKeys.customer(id ?? ""), queryFn: () => customerApi.customer(id!), enabled: !!id });
}

export function useCustomerPrescriptions(customerId: string) {
  return useQuery({ queryKey: customerKeys.prescriptions(customerId), queryFn: () => customerApi.prescriptions(customerId) });
}

/** After a quick add: the lists and searches that could show the new customer load again. */
export function refreshCustomerLists(qc: QueryClient): Promise<unknown> {
  return Promise.all([
    qc.invalidateQueries({ queryKey: ["customers"] }),
    qc.invalidateQueries({ queryKey: ["cust-search"] }),
    qc.invalidateQueries({ queryKey: ["pal-cust"] }),
  ]);
}

/** The customer as the till's cart keeps it. */
export function cartCustomer(c: Customer): CartCustomer {
  return {
    id: c.id,
    name: c.name,
    phone: c.phone,
    balance: c.balance,
    allergies: c.allergies,
    tags: c.tags,
    creditAllowed: c.creditAllowed,
    priceTier: c.priceTier,
  };
}
