// "Add to sale" on the catalogue screens: the product goes on the bill in
// progress and the till opens.
import type { Product } from "../product";
import { go } from "../store";
import { useCartStore } from "./cartStore";

export function addToSale(product: Product) {
  useCartStore.getState().add(product);
  go("pos");
}
