// The customer page's rules: labels, the "Owes" figure, and the actions that
// start a sale for the customer.
import { useCartStore } from "../shared/cart/cartStore";
import { formatMoney, formatDayMonth } from "../shared/format";
import { cartCustomer } from "./queries";
import type { Customer, RecentItem } from "./types";
import { productCommands } from "../products";

export const customerLedgerLabels: Record<string, string> = {
  sale: "Bought on account",
  payment: "Payment",
  return: "Return credited",
  opening: "Opening balance",
  adjustment: "Adjustment",
};

export const ledgerLabel = (kind: string) => customerLedgerLabels[kind] ?? kind;

const methodLabels: Record<string, string> = {
  cash: "Cash",
  card: "Card",
  wallet: "JazzCash / Easypaisa",
  account: "On account",
  bank: "Bank transfer",
  cheque: "Cheque",
};

/** "cash, account" reads "Cash + On account". */
export function formatPaymentMethods(methods: string | null | undefined): string {
  return (methods ?? "")
    .split(",")
    .map((m) => m.trim())
    .filter(Boolean)
    .map((m) => methodLabels[m] ?? m)
    .join(" + ");
}

/** The "Owes" fact: what is owed, a credit the shop holds, or nothing. */
export function owesText(balance: number): { text: string; danger: boolean } {
  if (balance > 0) return { text: formatMoney(balance), danger: true };
  if (balance < 0) return { text: "In credit " + formatMoney(-balance), danger: false };
  return { text: "Nothing", danger: false };
}

/** The line under a usual product. */
export function recentItemLine(item: RecentItem): string {
  const bought = "last bought " + formatDayMonth(item.lastBought) + (item.times > 1 ? ` · ${item.times} times` : "");
  return [item.generic ?? "", bought].filter(Boolean).join(" · ");
}

/** The amount column of the account tab: money coming in shows as "− amount". */
export function ledgerAmountText(amount: number): string {
  return amount < 0 ? "\u2212 " + formatMoney(-amount) : formatMoney(amount);
}

/** Makes the cart this customer's bill: a bill of another customer (or none) starts afresh. */
export function cartForCustomer(c: Customer): void {
  const cart = useCartStore.getState();
  if (cart.customer?.id === c.id) return;
  cart.load({ customer: cartCustomer(c) });
}

/** "Add" on a usual product: the product is read first, so a failure leaves the cart alone. */
export async function addUsualProduct(c: Customer, productId: string): Promise<void> {
  const { product } = (await productCommands.product(productId));
  cartForCustomer(c);
  if (product.sellable > 0) useCartStore.getState().add(product);
}
