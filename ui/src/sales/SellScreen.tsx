// The till: search or scan, the cart, the bill's totals and the function keys.
import { useQueryClient } from "@tanstack/react-query";
import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { ShoppingBasket } from "lucide-react";
import { defaultUnitOf, productLabel, productName, looksLikeBarcode, productApi, productCommands } from "../products";
import type { Product } from "../products";
import { showError } from "../shared/errors";
import { formatMoney, formatTime, plural } from "../shared/format";
import { useDebounced } from "../shared/hooks";
import { invalidateAll } from "../shared/queryClient";
import { hasPermission, permissionLevel, showToast, useAppStore } from "../shared/store";
import { Badge, Button, EmptyState, Kbd } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { fireFkey } from "../shared/keys";
import { CustomerPicker as CustomerPickerDialog } from "../customers";
import { dispensePrescription } from "../rx";
import { AttachPrescriptionDialog } from "./AttachPrescriptionDialog";
import { BillPanel } from "./BillPanel";
import { CartTable, type RowActions } from "./CartTable";
import { useCartStore } from "../shared/cart/cartStore";
import { CheckoutDialog } from "./CheckoutDialog";
import { DiscountDialog } from "./DiscountDialog";
import { heldPayloadOf, holdLabel, resumeHeld } from "./heldBills";
import { fkeyAction, sellKeyAction, type SellFkey } from "./keymap";
import { sellKeys, salesCommands } from "./queries";
import { mergeResults, SellSearch } from "./SellSearch";
import { printFailure } from "./printing";
import { SEARCH_DEBOUNCE_MS, SEARCH_LIMIT, useAlternatives, useHeldSales, usePosSearch, useQuickPicks, useRefillsDue, useSellSettings } from "./sellQueries";
import type { HeldSale } from "./sellTypes";
import { billTotals } from "./totals";
import type { Cart } from "../shared/cart/types";
import { WeighDialog } from "./WeighDialog";
import { ReturnDialog } from "./ReturnDialog";
import "./sell.css";
import { cartCommands } from "../shared/cart/held";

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


const snapshot = (): Cart => {
  const s = useCartStore.getState();
  return { lines: s.lines, customer: s.customer, billDiscount: s.billDiscount, rx: s.rx, rxNote: s.rxNote };
};

function focusKind(el: Element | null, search: HTMLInputElement | null): "search" | "field" | "other" {
  if (!el) return "other";
  if (el === search) return "search";
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return "field";
  if (el instanceof HTMLInputElement) return ["button", "checkbox", "radio", "submit", "reset"].includes(el.type) ? "other" : "field";
  return (el as HTMLElement).isContentEditable ? "field" : "other";
}

export function SellScreen({ action }: { action?: string }) {
  const qc = useQueryClient();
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

  const [text, setText] = useState("");
  const [cursor, setCursor] = useState(0);
  const [dialog, setDialog] = useState<SellDialog | null>(action === "return" ? "return" : null);
  const [weighing, setWeighing] = useState<Product | null>(null);
  const [reason, setReason] = useState("Regular customer");
  const searchRef = useRef<HTMLInputElement>(null);

  const cart: Cart = useMemo(() => ({ lines, customer, billDiscount, rx, rxNote }), [lines, customer, billDiscount, rx, rxNote]);
  const totals = useMemo(() => billTotals(lines, customer, billDiscount, settings.roundTotal), [lines, customer, billDiscount, settings.roundTotal]);
  const canEditProducts = hasPermission("edit_products", session);
  const canChangePrice = permissionLevel("change_price", session) !== "deny";

  // Search: debounced text, then alternatives of the first product with nothing to sell.
  const q = useDebounced(text.trim(), SEARCH_DEBOUNCE_MS);
  const search = usePosSearch(q);
  // Results of an earlier text are never offered for the text now typed.
  const current = q !== "" && q === text.trim();
  const hits = useMemo(() => (current ? (search.data ?? []) : []), [current, search.data]);
  const soldOut = hits.find((p) => p.sellable === 0) ?? null;
  const alts = useAlternatives(soldOut?.id ?? null);
  const merged = useMemo(() => mergeResults(hits, soldOut ? (alts.data ?? []) : []), [hits, soldOut, alts.data]);
  const results = { ...merged, waiting: text.trim() !== "" && (q !== text.trim() || search.isPending) };
  const shownCursor = Math.min(cursor, Math.max(merged.rows.length - 1, 0));

  const held = useHeldSales();
  const heldList = held.data ?? [];
  const emptyCart = lines.length === 0;
  const quick = useQuickPicks(emptyCart);
  const refills = useRefillsDue(emptyCart);

  const focusSearch = useCallback(() => searchRef.current?.focus(), []);
  const changeText = (t: string) => {
    setText(t);
    setCursor(0);
  };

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
    [focusSearch],
  );

  /** The results for exactly the text in the box, asked now when the debounce has not caught up. */
  const resultsFor = async (t: string): Promise<Product[]> => {
    if (current && t === q && search.data) return merged.rows;
    try {
      return await qc.fetchQuery({
        queryKey: sellKeys.search(t),
        queryFn: () => productCommands.searchProducts(t, SEARCH_LIMIT),
        staleTime: 3_000,
      });
    } catch {
      return [];
    }
  };

  const onSearchEnter = async () => {
    const t = text.trim();
    if (t === "") {
      if (useCartStore.getState().lines.length > 0) setDialog("checkout");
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
  };

  const onSearchKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void onSearchEnter();
    }
  };

  const refreshHeld = () => qc.invalidateQueries({ queryKey: sellKeys.held });

  const hold = async (quiet = false): Promise<boolean> => {
    const c = snapshot();
    if (c.lines.length === 0) {
      if (!quiet) showToast("Nothing to hold yet.", "info");
      return false;
    }
    try {
      await cartCommands.holdSale(holdLabel(c), c.customer?.id ?? null, heldPayloadOf(c));
    } catch (e) {
      showError(e);
      return false;
    }
    useCartStore.getState().clear();
    void refreshHeld();
    if (!quiet) showToast("Sale held. Resume it from the tabs above the search.", "info");
    return true;
  };

  const resume = async (h: HeldSale) => {
    try {
      const { dropped } = await resumeHeld(h, snapshot(), {
        hold: (label, customerId, payload) => cartCommands.holdSale(label, customerId, payload),
        readProduct: async (id) => ((await productApi.product(id)).product),
        deleteHeld: (id) => salesCommands.deleteHeld(id),
        load: (fields) => useCartStore.getState().load(fields),
      });
      if (dropped.length > 0)
        showToast(`Resumed sale for ${h.label}. Left out, no longer readable: ${dropped.join(", ")}.`, "warn");
      else showToast(`Resumed sale for ${h.label}.`, "info");
    } catch (e) {
      showError(e);
    } finally {
      void refreshHeld();
      focusSearch();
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

  const reprint = async () => {
    try {
      const last = (await salesCommands.lastSale());
      if (!last) {
        showToast("No bills yet on this computer.", "info");
        return;
      }
      await salesCommands.printReceipt(last.id, false);
      showToast(`Receipt ${last.invoiceNo} sent to the printer.`);
    } catch (e) {
      printFailure(e);
    }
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
        void reprint();
        break;
    }
  };

  const blocked = dialog !== null || weighing !== null;
  const keyState = useRef({ runFkey, blocked, text, merged, addProduct });
  keyState.current = { runFkey, blocked, text, merged, addProduct };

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
  }, []);
  const closeWeigh = useCallback(() => setWeighing(null), []);
  const onWeight = useCallback(
    (grams: number) => {
      const p = weighing;
      setWeighing(null);
      if (p) addProduct(p, null, grams);
    },
    [weighing, addProduct],
  );

  useEffect(() => {
    const onFkey = (e: Event) => {
      const k = keyState.current;
      const a = fkeyAction(String((e as CustomEvent).detail), k.blocked);
      if (a) k.runFkey(a);
    };
    const onKey = (e: KeyboardEvent) => {
      // An Escape a dialog has already used to close itself is not the till's.
      if (e.key === "Escape" && e.defaultPrevented) return;
      const k = keyState.current;
      const app = useAppStore.getState();
      const cartNow = useCartStore.getState();
      const act = sellKeyAction(e, {
        blocked: k.blocked || app.paletteOpen || app.approval !== null || !app.session,
        focus: focusKind(document.activeElement, searchRef.current),
        searchText: k.text,
        lines: cartNow.lines.length,
      });
      if (!act) return;
      switch (act.kind) {
        case "clearSearch":
          e.preventDefault();
          setText("");
          setCursor(0);
          break;
        case "askClear":
          e.preventDefault();
          setDialog("clear");
          break;
        case "cursor":
          e.preventDefault();
          setCursor((c) => Math.max(0, Math.min(Math.min(c, k.merged.rows.length - 1) + act.delta, k.merged.rows.length - 1)));
          break;
        case "select":
          e.preventDefault();
          cartNow.setSel(Math.max(0, Math.min(cartNow.sel + act.delta, cartNow.lines.length - 1)));
          break;
        case "qty": {
          e.preventDefault();
          const line = cartNow.lines[cartNow.sel];
          if (line && line.weightG == null) cartNow.update(cartNow.sel, { qty: Math.min(Math.max(1, line.qty + act.delta), 99_999) });
          break;
        }
        case "remove":
          e.preventDefault();
          removeLine(cartNow.sel);
          break;
        case "focusSearch":
          searchRef.current?.focus();
          break;
      }
    };
    window.addEventListener("tillane:fkey", onFkey);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("tillane:fkey", onFkey);
      window.removeEventListener("keydown", onKey);
    };
  }, [removeLine]);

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
        <div className="sale-tabs" role="tablist" aria-label="Sales">
          <button type="button" role="tab" aria-selected="true" className="sale-tab on">
            Current sale{lines.length > 0 ? ` · ${plural(totals.units, "unit")}` : ""}
          </button>
          {heldList.map((h) => (
            <button key={h.id} type="button" role="tab" aria-selected="false" className="sale-tab" title="Resume held sale" onClick={() => void resume(h)}>
              {h.label} · {formatTime(h.createdAt)}
            </button>
          ))}
          <span className="grow" />
          {rx && <Badge kind="ok">{rx.number} attached</Badge>}
          {wholesale && <Badge kind="info">Wholesale prices</Badge>}
        </div>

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
            <div className="cart-empty">
              <EmptyState
                icon={<ShoppingBasket size={30} />}
                title="Ready for the next customer"
                text="Scan a barcode, or type a brand, generic or salt name. Press F3 to attach a customer."
              />
              {(quick.data ?? []).length > 0 && (
                <div className="panel quick">
                  <div className="row-between">
                    <h2>Quick picks</h2>
                    <span className="muted small">Most sold in the last 30 days</span>
                  </div>
                  <div className="quick-grid">
                    {(quick.data ?? []).map((p) => {
                      const u = defaultUnitOf(p);
                      return (
                        <button
                          key={p.id}
                          type="button"
                          className="quick-pick"
                          onClick={async () => {
                            try {
                              addProduct((await productApi.product(p.id)).product);
                            } catch (e) {
                              showError(e);
                            }
                          }}
                        >
                          <strong>{productLabel(p)}</strong>
                          <span className="muted small">
                            {u?.name ?? p.baseUnit} · {formatMoney(u?.price ?? 0)}
                          </span>
                        </button>
                      );
                    })}
                  </div>
                </div>
              )}
              <div className="empty-panels">
                <div className="panel">
                  <div className="row-between">
                    <h2>Held sales</h2>
                    <span className="badge">{heldList.length}</span>
                  </div>
                  {heldList.length === 0 ? (
                    <p className="muted small">No held sales. Press F4 to park a sale while a customer fetches something.</p>
                  ) : (
                    <ul className="plain-list">
                      {heldList.map((h) => (
                        <li key={h.id} className="row">
                          <span className="grow">
                            <strong>{h.label}</strong>
                            <span className="muted small">
                              {" "}
                              Held at {formatTime(h.createdAt)} · {plural(h.payload?.lines?.length ?? 0, "item")}
                            </span>
                          </span>
                          <Button size="sm" onClick={() => void resume(h)}>
                            Resume
                          </Button>
                        </li>
                      ))}
                    </ul>
                  )}
                </div>
                <div className="panel">
                  <h2>Refills due</h2>
                  {(refills.data ?? []).length === 0 ? (
                    <p className="muted small">No prescription refills are due.</p>
                  ) : (
                    <ul className="plain-list">
                      {(refills.data ?? []).map((r) => (
                        <li key={r.id} className="row">
                          <span className="grow">
                            <strong>{r.customerName}</strong>
                            <span className="muted small"> {r.lines.map((l) => l.name).join(", ")}</span>
                          </span>
                          <Button
                            size="sm"
                            onClick={() => void dispensePrescription(r.id)}
                          >
                            Load
                          </Button>
                        </li>
                      ))}
                    </ul>
                  )}
                </div>
              </div>
            </div>
          ) : (
            <CartRows lines={lines} sel={sel} flash={flash} customer={customer} canChangePrice={canChangePrice} actions={rowActions} />
          )}
        </div>

        <div className="keybar" role="toolbar" aria-label="Keys">
          <KeyButton k="F1" label="New sale" onClick={() => fireFkey("F1")} />
          <KeyButton k="F2" label="Search" onClick={() => runFkey("search")} />
          <KeyButton k="F3" label="Customer" onClick={() => runFkey("customer")} />
          <KeyButton k="F4" label="Hold" onClick={() => runFkey("hold")} />
          <KeyButton k="F5" label="Pay" onClick={() => runFkey("pay")} />
          <KeyButton k="F6" label="Discount" onClick={() => runFkey("discount")} />
          <KeyButton k="F7" label="Return" onClick={() => runFkey("return")} />
          <KeyButton k="F8" label="Reprint" onClick={() => runFkey("reprint")} />
          <KeyButton k="Esc" label="Clear" onClick={() => (text !== "" ? changeText("") : lines.length > 0 && setDialog("clear"))} />
          <KeyButton k="Ctrl K" label="Commands" onClick={() => useAppStore.getState().setPalette(true)} />
        </div>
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
      <Modal
        open={dialog === "clear"}
        onClose={() => setDialog(null)}
        title="Clear this bill?"
        footer={
          <>
            <span className="grow" />
            <Button onClick={() => setDialog(null)}>Keep bill</Button>
            <Button variant="danger-solid" autoFocus onClick={clearBill}>
              Clear bill <Kbd>Enter</Kbd>
            </Button>
          </>
        }
      >
        <p>
          {plural(lines.length, "item")} will be removed. Cleared bills are recorded in the audit log. To keep it for later, press F4 to hold instead.
        </p>
      </Modal>
    </div>
  );
}

function KeyButton({ k, label, onClick }: { k: string; label: string; onClick: () => void }) {
  return (
    <button type="button" className="keybar-btn" onClick={onClick}>
      <Kbd>{k}</Kbd>
      <span>{label}</span>
    </button>
  );
}
