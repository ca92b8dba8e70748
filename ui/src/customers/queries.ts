// Query keys and calls of the customer screens and the picker.
import { keepPreviousData, useQuery, type QueryClient } from "@tanstack/react-query";
import type { CartCustomer } from "../shared/cart/types";
import type { Customer, CustomerDetail, CustomerInput } from "./types";
import { invokeCommand as call } from "../shared/api";
import { prescriptionCommands, prescriptionKeys } from "../shared/prescription";

/** The commands of this area, typed as the program answers them. */
export const customerCommands = {
  searchCustomers: (q: string) => call<Customer[]>("search_customers", { q }),
  listCustomers: (filter: string, q?: string | null) => call<Customer[]>("list_customers", { filter, q }),
  saveCustomer: (input: CustomerInput) => call<Customer>("save_customer", { input }),
  customer: (id: string) => call<CustomerDetail>("get_customer", { id }),
  receiveCustomerPayment: (customerId: string, amount: number, method: string, note?: string | null) => call<number>("receive_customer_payment", { customerId, amount, method, note }),
};

export const customerKeys = {
  list: (filter: string, q: string) => ["customers", filter, q] as const,
  customer: (id: string) => ["customer", id] as const,
  search: (q: string) => ["cust-search", q] as const,
};

export const customerApi = {
  search: (q: string) => customerCommands.searchCustomers(q),
  list: (filter: string, q: string) => customerCommands.listCustomers(filter, q),
  customer: (id: string) => customerCommands.customer(id),
  prescriptions: (id: string) => prescriptionCommands.prescriptions("all", null, id),
  save: (input: CustomerInput) => customerCommands.saveCustomer(input),
  receivePayment: (customerId: string, amount: number, method: string, note: string | null) =>
    customerCommands.receiveCustomerPayment(customerId, amount, method, note),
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
  return useQuery({ queryKey: prescriptionKeys.ofCustomer(customerId), queryFn: () => customerApi.prescriptions(customerId) });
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
