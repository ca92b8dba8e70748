// Products, batches and cart lines for the cart's tests, with the till's clock
// pinned to 10 March 2025 and an empty cart before each test.
import { afterEach, beforeEach, vi } from "vitest";
import type { Batch, Product } from "../product";
import { useCartStore } from "./cartStore";
import type { CartLine } from "./types";

export const batch = (id: string, expDate: string | null, qty: number): Batch => ({
  id,
  batchNo: id,
  mfgDate: null,
  expDate,
  qty,
  costPerBase: null,
});

export const panadol: Product = {
  id: "p-panadol",
  name: "Panadol",
  strength: "500mg",
  baseUnit: "Tablet",
  defaultUnit: "Strip",
  sellable: 100,
  units: [
    { id: "u1", name: "Tablet", factor: 1, price: 250, wholesalePrice: 0 },
    { id: "u2", name: "Strip", factor: 10, price: 2400, wholesalePrice: 2000 },
  ],
  batches: [batch("late", "2025-12-31", 60), batch("early", "2025-06-30", 40)],
};
export const rice: Product = {
  id: "p-rice",
  name: "Basmati Rice",
  baseUnit: "g",
  soldByWeight: true,
  sellable: 5000,
  units: [
    { id: "r1", name: "g", factor: 1, price: 48 },
    { id: "r2", name: "kg", factor: 1000, price: 48000 },
  ],
};
export const syrup: Product = {
  id: "p-syrup",
  name: "Syrup",
  baseUnit: "Bottle",
  sellable: 10,
  units: [{ id: "s1", name: "Bottle", factor: 1, price: 12345, wholesalePrice: 0 }],
};

export function line(product: Product, changes: Partial<CartLine> = {}): CartLine {
  return {
    key: "x",
    product,
    unitName: product.units[0].name,
    qty: 1,
    batchId: null,
    discountPct: 0,
    unitPrice: null,
    overrideNote: null,
    ...changes,
  };
}

export const cart = () => useCartStore.getState();

export function pinTheTill() {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2025, 2, 10, 12, 0, 0));
    cart().clear();
    useCartStore.setState({ flash: null });
  });
  afterEach(() => vi.useRealTimers());
}
