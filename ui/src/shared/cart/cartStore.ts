// The one bill being built at the till. It lives in memory for as long as the
// interface runs: moving between screens or locking the screen keeps it.
import { create } from "zustand";
import type { Product } from "../product";
import { firstExpiryBatch } from "./batches";
import type { BillDiscount, Cart, CartCustomer, CartLine, CartRx } from "./types";

interface CartState extends Cart {
  sel: number;
  /** Key of the line just added or merged. */
  flash: string | null;

  add: (product: Product, unitName?: string | null, qty?: number, weightG?: number | null) => number;
  update: (index: number, changes: Partial<CartLine>) => void;
  remove: (index: number) => CartLine | undefined;
  insert: (index: number, line: CartLine) => void;
  setSel: (sel: number) => void;
  setFlash: (key: string | null) => void;
  setCustomer: (customer: CartCustomer | null) => void;
  setBillDiscount: (discount: BillDiscount | null) => void;
  setRx: (rx: CartRx | null) => void;
  setRxNote: (note: string | null) => void;
  load: (fields: Partial<Cart> & { sel?: number }) => void;
  clear: () => void;
}

// Line keys are never reused while the interface runs.
let lastKey = 0;
const nextKey = () => `l${++lastKey}`;

const empty = (): Cart & { sel: number } => ({
  lines: [],
  customer: null,
  billDiscount: null,
  rx: null,
  rxNote: null,
  sel: 0,
});

function weighedUnit(product: Product): string {
  const unit = product.units.find((u) => u.factor === 1000) ?? product.units[product.units.length - 1];
  return unit?.name ?? product.baseUnit;
}

export const useCartStore = create<CartState>()((set, get) => ({
  ...empty(),
  flash: null,

  add: (product, unitName, qty = 1, weightG) => {
    const lines = get().lines;
    let index: number;
    let next: CartLine[];
    if (weightG != null) {
      index = lines.length;
      next = [...lines, newLine(product, weighedUnit(product), 1, weightG)];
    } else {
      const unit = unitName || product.defaultUnit || product.baseUnit;
      index = lines.findIndex(
        (l) => l.product.id === product.id && l.unitName === unit && l.unitPrice == null && l.weightG == null,
      );
      if (index >= 0) {
        next = lines.map((l, i) => (i === index ? { ...l, qty: l.qty + qty, product } : l));
      } else {
        index = lines.length;
        next = [...lines, newLine(product, unit, qty)];
      }
    }
    set({ lines: next, sel: index, flash: next[index].key });
    return index;
  },

  update: (index, changes) =>
    set((s) => ({ lines: s.lines.map((l, i) => (i === index ? { ...l, ...changes } : l)) })),

  remove: (index) => {
    const { lines, sel } = get();
    const removed = lines[index];
    if (!removed) return undefined;
    const next = lines.filter((_, i) => i !== index);
    set({ lines: next, sel: Math.max(0, Math.min(sel, next.length - 1)) });
    return removed;
  },

  insert: (index, line) =>
    set((s) => {
      const next = [...s.lines];
      next.splice(Math.max(0, Math.min(index, next.length)), 0, line);
      return { lines: next };
    }),

  setSel: (sel) => set({ sel }),
  setFlash: (flash) => set({ flash }),
  setCustomer: (customer) => set({ customer }),
  setBillDiscount: (billDiscount) => set({ billDiscount }),
  setRx: (rx) => set({ rx }),
  setRxNote: (rxNote) => set({ rxNote }),
  load: (fields) => {
    const given = Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined));
    set({ ...empty(), ...given });
  },
  clear: () => set(empty()),
}));

function newLine(product: Product, unitName: string, qty: number, weightG?: number): CartLine {
  const line: CartLine = {
    key: nextKey(),
    product,
    unitName,
    qty,
    batchId: firstExpiryBatch(product)?.id ?? null,
    discountPct: 0,
    unitPrice: null,
    overrideNote: null,
  };
  if (weightG != null) line.weightG = weightG;
  return line;
}
