// Enter in the till's search box: an empty box goes to payment, a barcode adds
// its product, any other text adds the highlighted result.
import { looksLikeBarcode, productApi, type Product } from "../../products";
import { showError } from "../../shared/errors";
import { showToast } from "../../shared/store";
import { useCartStore } from "../../shared/cart/cartStore";

export interface EnterSearchContext {
  cursor: number;
  canEditProducts: boolean;
  addProduct: (p: Product, unitName?: string | null, weightG?: number | null) => void;
  resultsFor: (t: string) => Promise<Product[]>;
  changeText: (t: string) => void;
  checkout: () => void;
}

export async function enterSearch(text: string, { cursor, canEditProducts, addProduct, resultsFor, changeText, checkout }: EnterSearchContext): Promise<void> {
  const t = text.trim();
  if (t === "") {
    if (useCartStore.getState().lines.length > 0) checkout();
    return;
  }
  if (looksLikeBarcode(t)) {
    let hit;
    try {
      hit = await productApi.barcode(t);
    } catch (e) {
      showError(e);
      return;
    }
    if (hit) {
      addProduct(hit.product, hit.unitName, hit.weightG);
      return;
    }
    const rows = await resultsFor(t);
    if (rows.length === 0) {
      showToast(`No product has barcode ${t}.${canEditProducts ? " Add it from Inventory." : ""}`, "warn");
      changeText("");
      return;
    }
    addProduct(rows[Math.min(cursor, rows.length - 1)]);
    return;
  }
  const rows = await resultsFor(t);
  const p = rows[Math.min(cursor, rows.length - 1)];
  if (p) addProduct(p);
}
