// The till: search or scan, the cart, the bill's totals and the function keys.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { productLabel, productName } from "../products";
import type { Product } from "../products";
import { invalidateAll } from "../shared/queryClient";
import { hasPermission, permissionLevel, showToast, useAppStore } from "../shared/store";
import { fireFkey } from "../shared/keys";
import { CustomerPicker as CustomerPickerDialog } from "../customers";
import { AttachPrescriptionDialog } from "./AttachPrescriptionDialog";
import { BillPanel } from "./BillPanel";
import { CartTable, type RowActions } from "./CartTable";
import { useCartStore } from "../shared/cart/cartStore";
import { CheckoutDialog } from "./CheckoutDialog";
import { DiscountDialog } from "./DiscountDialog";
import type { SellFkey } from "./keymap";
import { salesCommands } from "./queries";
import { SellSearch } from "./SellSearch";
import { useQuickPicks, useRefillsDue, useSellSettings } from "./sellQueries";
import { billTotals } from "./totals";
import type { Cart } from "../shared/cart/types";
import { WeighDialog } from "./WeighDialog";
import { ReturnDialog } from "./ReturnDialog";
import { ClearBillDialog } from "./sell/ClearBillDialog";
import { EmptyCart } from "./sell/EmptyCart";
import { enterSearch } from "./sell/enterSearch";
import { KeyBar } from "./sell/KeyBar";
import { reprintLastReceipt } from "./sell/reprint";
import { SaleTabs } from "./sell/SaleTabs";
import { useHeldBills } from "./sell/useHeldBills";
import { useTillKeys } from "./sell/useTillKeys";
import { useTillSearch } from "./sell/useTillSearch";
import "./sell.css";

type SellDialog = "customer" | "discount" | "rx" | "return" | "checkout" | "clear";

// The screen re-renders on every keystroke in the search box and every line
// added; the parts that did not change are skipped.
const Bill = memo(BillPanel);
const CartRows = memo(CartTable);
const Discount = memo(DiscountDialog);
const Weigh = memo(WeighDialog);
const AttachRx = memo(AttachPrescriptionDialog);
const CustomerPick = memo(CustomerPickerDialog);
const Return = memo(ReturnDialog);

export function SellScreen({ action }: { action?: string }) {
  const lines = useCartStore((s) => s.lines);
  const sel = useCartStore((s) => s.sel);
  const flash = useCartStore((s) => s.flash);
  const customer = useCartStore((s) => s.customer);
  const billDiscount = useCartStore((s) => s.billDiscount);
  const rx = useCartStore((s) => s.rx);
  const rxNote = useCartStore((s) => s.rxNote);
  const session = useAppStore((s) => s.session);
  const vertical = useAppStore((s) => s.status?.vertical ?? null);
  const settings = useSellSettings();

  const [dialog, setDialog] = useState<SellDialog | null>(action === "return" ? "return" : null);
  const [weighing, setWeighing] = useState<Product | null>(null);
  const [reason, setReason] = useState("Regular customer");
  const searchRef = useRef<HTMLInputElement>(null);

  const cart: Cart = useMemo(() => ({ lines, customer, billDiscount, rx, rxNote }), [lines, customer, billDiscount, rx, rxNote]);
  const totals = useMemo(() => billTotals(lines, customer, billDiscount, settings.roundTotal), [lines, customer, billDiscount, settings.roundTotal]);
  const canEditProducts = hasPermission("edit_products", session);
  const canChangePrice = permissionLevel("change_price", session) !== "deny";

  const { text, setText, cursor, setCursor, changeText, merged, results, shownCursor, resultsFor } = useTillSearch();
  const focusSearch = useCallback(() => searchRef.current?.focus(), []);
  const { heldList, refreshHeld, hold, resume } = useHeldBills(focusSearch);
  const emptyCart = lines.length === 0;
  const quick = useQuickPicks(emptyCart);
  const refills = useRefillsDue(emptyCart);

  // The search box takes the focus on arrival, whenever a dialog closes and
  // once the start-shift prompt is done with.
  const shiftId = session?.shiftId ?? null;
  useEffect(() => {
    if (dialog !== null || weighing !== null) return;
    focusSearch();
    const t = setTimeout(focusSearch, 0);
    return () => clearTimeout(t);
  }, [dialog, weighing, shiftId, focusSearch]);

  useEffect(() => {
    if (!flash) return;
    const t = setTimeout(() => useCartStore.getState().setFlash(null), 900);
    return () => clearTimeout(t);
  }, [flash, lines]);

  const addProduct = useCallback(
    (p: Product, unitName?: string | null, weightG?: number | null) => {
      if (!(p.sellable > 0)) {
        const expired = (p.expiredQty ?? 0) > 0 ? " (only expired stock left)" : "";
        showToast(`${productLabel(p)} is out of stock${expired}. Same-generic alternatives are listed below it.`, "warn");
        changeText(p.generic || p.name);
        return;
      }
      if (p.soldByWeight && weightG == null) {
        changeText("");
        setWeighing(p);
        return;
      }
      useCartStore.getState().add(p, unitName ?? undefined, 1, weightG ?? undefined);
      changeText("");
      focusSearch();
    },
    [focusSearch, changeText],
  );

  const onSearchKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void enterSearch(text, { cursor, canEditProducts, addProduct, resultsFor, changeText, checkout: () => setDialog("checkout") });
    }
  };

  const clearBill = () => {
    const s = useCartStore.getState();
    const kept = { lines: s.lines, customer: s.customer, billDiscount: s.billDiscount, rx: s.rx, rxNote: s.rxNote };
    const total = billTotals(kept.lines, kept.customer, kept.billDiscount, settings.roundTotal).total;
    s.clear();
    setDialog(null);
    salesCommands.logClearedSale(kept.lines.length, total).catch(() => {});
    showToast("Bill cleared.", "info", { label: "Undo", run: () => useCartStore.getState().load(kept) });
  };

  const removeLine = useCallback((index: number) => {
    const line = useCartStore.getState().remove(index);
    if (!line) return;
    showToast(`${productName(line.product)} removed.`, "info", { label: "Undo", run: () => useCartStore.getState().insert(index, line) });
  }, []);

  const rowActions: RowActions = useMemo(
    () => ({
      select: (i) => useCartStore.getState().setSel(i),
      update: (i, changes) => useCartStore.getState().update(i, changes),
      remove: removeLine,
      focusSearch,
    }),
    [removeLine, focusSearch],
  );

  const runFkey = (a: SellFkey) => {
    switch (a) {
      case "newSale":
        if (useCartStore.getState().lines.length > 0) void hold();
        focusSearch();
        break;
      case "search":
        focusSearch();
        searchRef.current?.select();
        break;
      case "customer":
        setDialog("customer");
        break;
      case "hold":
        void hold();
        break;
      case "pay":
        if (useCartStore.getState().lines.length > 0) setDialog("checkout");
        else showToast("Add at least one item before payment.", "info");
        break;
      case "discount":
        setDialog("discount");
        break;
      case "return":
        setDialog("return");
        break;
      case "reprint":
        void reprintLastReceipt();
        break;
    }
  };

  const blocked = dialog !== null || weighing !== null;
  const askClear = useCallback(() => setDialog("clear"), []);
  const keyState = useTillKeys({ runFkey, blocked, text, merged, addProduct }, searchRef, { setText, setCursor, askClear, removeLine });

  const closeDialog = useCallback(() => setDialog(null), []);
  const billActions = useMemo(() => {
    const fkey = (a: SellFkey) => () => keyState.current.runFkey(a);
    return {
      onCustomer: fkey("customer"),
      onRemoveCustomer: () => useCartStore.getState().setCustomer(null),
      onAttachRx: () => setDialog("rx"),
      onDetachRx: () => useCartStore.getState().setRx(null),
      onDiscount: () => setDialog("discount"),
      onPay: fkey("pay"),
      onHold: fkey("hold"),
      onReturn: fkey("return"),
      onReprint: fkey("reprint"),
    };
  }, [keyState]);
  const closeWeigh = useCallback(() => setWeighing(null), []);
  const onWeight = useCallback(
    (grams: number) => {
      const p = weighing;
      setWeighing(null);
      if (p) addProduct(p, null, grams);
    },
    [weighing, addProduct],
  );

  const afterSale = () => {
    void refreshHeld();
    void invalidateAll();
  };

  const placeholder =
    vertical === null || vertical === "pharmacy" ? "Scan barcode or search brand, generic or salt" : "Scan barcode or search name, size or colour";
  const wholesale = customer?.priceTier === "wholesale";

  return (
    <div className="sell">
      <section className="sell-left">
        <SaleTabs lines={lines.length} units={totals.units} held={heldList} onResume={(h) => void resume(h)} rxNumber={rx ? rx.number : null} wholesale={wholesale} />

        <SellSearch
          inputRef={searchRef}
          text={text}
          onText={changeText}
          onKeyDown={onSearchKeyDown}
          results={results}
          cursor={shownCursor}
          onPick={addProduct}
          placeholder={placeholder}
          customer={customer}
          canEditProducts={canEditProducts}
        />

        <div className="cart-area">
          {emptyCart ? (
            <EmptyCart quick={quick.data ?? []} held={heldList} refills={refills.data ?? []} onAdd={addProduct} onResume={(h) => void resume(h)} />
          ) : (
            <CartRows lines={lines} sel={sel} flash={flash} customer={customer} canChangePrice={canChangePrice} actions={rowActions} />
          )}
        </div>

        <KeyBar
          onKey={runFkey}
          onNewSale={() => fireFkey("F1")}
          onClear={() => (text !== "" ? changeText("") : lines.length > 0 && setDialog("clear"))}
          onCommands={() => useAppStore.getState().setPalette(true)}
        />
      </section>

      <Bill cart={cart} totals={totals} {...billActions} />

      <Discount open={dialog === "discount"} onClose={closeDialog} limit={settings.discountLimit} reason={reason} onReason={setReason} />
      <Weigh product={weighing} onClose={closeWeigh} onWeight={onWeight} />
      <AttachRx open={dialog === "rx"} onClose={closeDialog} />
      {dialog === "checkout" && (
        <CheckoutDialog
          onClose={() => setDialog(null)}
          onDone={afterSale}
          autoPrint={settings.autoPrint}
          round={settings.roundTotal}
          onAttachRx={() => setDialog("rx")}
          customerPicker={CustomerPickerDialog}
        />
      )}
      <CustomerPick open={dialog === "customer"} onClose={closeDialog} />
      <Return open={dialog === "return"} onClose={closeDialog} />
      <ClearBillDialog open={dialog === "clear"} items={lines.length} onClose={() => setDialog(null)} onClear={clearBill} />
    </div>
  );
}
