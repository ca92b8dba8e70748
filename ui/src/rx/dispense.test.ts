// Loading a prescription into the cart: units, skipped lines, the held bill, failures.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../shared/store";
import { useCartStore } from "../shared/cart/cartStore";
import { product, signIn, stubCommands } from "../shared/testSupport";
import type { Product } from "../products";
import { customer } from "../customers/testSupport";
import { dispensePrescription } from "./dispense";
import type { Prescription, PrescriptionLine } from "./types";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.message]);

const line = (productId: string, name: string, qtyBase: number): PrescriptionLine => ({
  id: "l-" + productId, productId, name, baseUnit: "Tablet", controlled: false, dose: 1, frequency: "1+0+1", days: 5, qtyBase, note: null,
});
const rx = (lines: PrescriptionLine[]): Prescription => ({
  id: "rx1", number: "RX-C1-0007", customerId: "c1", customerName: "Sara Malik", customerAllergies: null, doctorId: "d1",
  doctorName: "Dr. Imran", doctorSpecialty: null, doctorClinic: null, doctorReg: null, dateWritten: "2026-03-01", status: "active",
  refillsAllowed: 2, dispensed: 0, lastDispensed: null, refillDue: false, nextDue: null, hasImage: false, notes: null, lines,
});
const products: Record<string, Product> = {
  p1: product({ id: "p1", name: "Panadol" }),
  p2: product({ id: "p2", name: "Augmentin", sellable: 0 }),
  p3: product({ id: "p3", name: "Brufen" }),
};
const walkIn = product({ id: "p9", name: "Surbex" });

function stub(over: Record<string, (b: Record<string, unknown>) => unknown> = {}) {
  return stubCommands({
    get_prescription: () => rx([line("p1", "Panadol 500mg", 30), line("p2", "Augmentin 625mg", 14), line("p3", "Brufen 400mg", 25)]),
    get_customer: () => ({ customer: customer({ allergies: "Sulfa" }), ledger: [], recentItems: [], sales: [] }),
    get_product: (b) => ({ product: products[String(b.id)], allBatches: [], movements: [], purchases: [], dailySales: [] }),
    hold_sale: () => "h1",
    ...over,
  });
}

beforeEach(() => {
  useAppStore.setState({ ...initial, toasts: [] }, true);
  useCartStore.getState().clear();
  signIn({ sell: "allow" });
});
afterEach(() => useCartStore.getState().clear());

describe("dispensePrescription", () => {
  it("loads the patient and the lines in their units, skipping what is out of stock", async () => {
    const calls = stub();
    expect(await dispensePrescription("rx1")).toBe(true);
    const cart = useCartStore.getState();
    expect(cart.customer?.id).toBe("c1");
    expect(cart.customer?.allergies).toBe("Sulfa");
    expect(cart.rx).toEqual({ id: "rx1", number: "RX-C1-0007", doctorName: "Dr. Imran" });
    expect(cart.lines.map((l) => [l.product.id, l.unitName, l.qty])).toEqual([
      ["p1", "Strip", 3],
      ["p3", "Tablet", 25],
    ]);
    expect(calls.some((c) => c.name === "hold_sale")).toBe(false);
    expect(useAppStore.getState().route.name).toBe("pos");
    expect(toasts()).toEqual([["warn", "RX-C1-0007 loaded for Sara Malik. Check quantities, then press F5. Out of stock: Augmentin 625mg."]]);
  });

  it("holds the bill already in the cart under its customer, or Walk-in", async () => {
    for (const [owner, label] of [[null, "Walk-in"], [{ id: "c5", name: "Ali Raza" }, "Ali Raza"]] as const) {
      useCartStore.getState().clear();
      useCartStore.getState().add(walkIn, "Tablet", 2);
      useCartStore.getState().setCustomer(owner);
      const calls = stub({ get_prescription: () => rx([line("p1", "Panadol 500mg", 10)]) });
      await dispensePrescription("rx1");
      const held = calls.find((c) => c.name === "hold_sale");
      expect(held?.body.label).toBe(label);
      expect(held?.body.customerId).toBe(owner?.id ?? null);
      const payload = held?.body.payload as { lines: { product: { id: string }; qty: number }[] };
      expect(payload.lines.map((l) => [l.product.id, l.qty])).toEqual([["p9", 2]]);
      expect(useCartStore.getState().lines.map((l) => l.product.id)).toEqual(["p1"]);
      expect(toasts().at(-1)?.[0]).toBe("ok");
    }
  });

  it.each(["get_prescription", "get_customer", "get_product", "hold_sale"])("a failure of %s leaves the cart as it was", async (failing) => {
    useCartStore.getState().add(walkIn, "Tablet", 2);
    useCartStore.getState().setCustomer({ id: "c5", name: "Ali Raza" });
    const before = useCartStore.getState();
    stub({
      [failing]: () => {
        throw { code: "invalid", message: "Prescription not found." };
      },
    });
    expect(await dispensePrescription("rx1")).toBe(false);
    const after = useCartStore.getState();
    expect([after.lines, after.customer, after.rx]).toEqual([before.lines, before.customer, before.rx]);
    expect(toasts()).toEqual([["err", "Prescription not found."]]);
    expect(useAppStore.getState().route.name).not.toBe("pos");
  });
});
