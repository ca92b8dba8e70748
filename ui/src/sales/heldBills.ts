// Holding the bill in progress and resuming a held one. A resume changes the
// cart only once every command it needs has succeeded, and it says which
// lines it had to leave out.
import { productName } from "../products";
import type { Product } from "../products";
import type { HeldPayload, HeldSale } from "./sellTypes";
import type { Cart, CartLine } from "../shared/cart/types";

export function heldPayloadOf(cart: Cart): HeldPayload {
  return {
    lines: cart.lines,
    customer: cart.customer,
    billDiscount: cart.billDiscount,
    rx: cart.rx,
    rxNote: cart.rxNote,
  };
}

export const holdLabel = (cart: Cart): string => cart.customer?.name ?? "Walk-in";

export interface HeldBillDeps {
  hold: (label: string, customerId: string | null, payload: HeldPayload) => Promise<unknown>;
  readProduct: (id: string) => Promise<Product>;
  deleteHeld: (id: string) => Promise<unknown>;
  load: (fields: Partial<Cart>) => void;
}

export interface ResumeResult {
  /** Names of the held lines whose products could not be read. */
  dropped: string[];
}

export class ResumeError extends Error {
  constructor(message: string, readonly cause?: unknown) {
    super(message);
    this.name = "ResumeError";
  }
}

/**
 * Resumes `held` in place of `cart`. The bill in the cart is held first; a
 * failure of any step leaves the cart as it was (the bill held in the first
 * step is taken back out of the list again when a later step fails).
 */
export async function resumeHeld(held: HeldSale, cart: Cart, deps: HeldBillDeps): Promise<ResumeResult> {
  const payload = held.payload ?? {};
  const heldLines: CartLine[] = Array.isArray(payload.lines) ? payload.lines : [];
  const fresh = await Promise.all(
    heldLines.map(async (line) => {
      try {
        return { ...line, product: await deps.readProduct(line.product.id) };
      } catch {
        return null;
      }
    }),
  );
  const lines = fresh.filter((l): l is CartLine => l !== null);
  const dropped = heldLines.filter((_, i) => fresh[i] === null).map((l) => (l.product ? productName(l.product) : "an item"));
  if (heldLines.length > 0 && lines.length === 0)
    throw new ResumeError("None of the items on this held sale can be read now. It stays in the held list.");

  let parkedId: string | null = null;
  if (cart.lines.length > 0) {
    const parked = await deps.hold(holdLabel(cart), cart.customer?.id ?? null, heldPayloadOf(cart));
    parkedId = typeof parked === "string" ? parked : null;
  }
  try {
    await deps.deleteHeld(held.id);
  } catch (e) {
    if (parkedId) await deps.deleteHeld(parkedId).catch(() => {});
    throw e;
  }
  deps.load({
    lines,
    customer: payload.customer ?? null,
    billDiscount: payload.billDiscount ?? null,
    rx: payload.rx ?? null,
    rxNote: payload.rxNote ?? null,
  });
  return { dropped };
}
