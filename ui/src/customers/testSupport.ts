// Records for the customer and prescription tests.
import type { Customer } from "./types";

export function customer(over: Partial<Customer> = {}): Customer {
  return {
    id: "c1",
    name: "Sara Malik",
    phone: "0300 1234567",
    allergies: null,
    tags: [],
    creditAllowed: false,
    priceTier: "retail",
    notes: null,
    balance: 0,
    visits: 3,
    lifetime: 120000,
    lastVisit: null,
    createdAt: "2026-01-05T10:00:00.000Z",
    refillDue: false,
    ...over,
  };
}
