// Receiving a supplier bill into stock, with or without an order; a received or cancelled purchase shows read-only.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { showError } from "../shared/errors";
import { formatMoney, localDate } from "../shared/format";
import { useWindowWidth } from "../shared/hooks";
import { invalidateAll } from "../shared/queryClient";
import { go, showToast, usePermissions } from "../shared/store";
import { Button, Kbd } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { ProductPicker } from "../products";
import { productApi } from "../products";
import type { Product } from "../products";
import { LineTable } from "./LineTable";
import { purchaseApi, usePurchase, useSuppliers } from "./queries";
import {
  billSubtotal,
  billTotal,
  costPerBase,
  newReceiveLine,
  notReadyMessage,
  orderedReceiveLine,
  readiness,
  receiveInput,
  type BillHead,
  type ReceiveLine,
} from "./receive";
import { BillHeadPanel } from "./bill/BillHeadPanel";
import { BillLine, movedBoxes } from "./bill/BillLine";
import { BillTotals } from "./bill/BillTotals";
import { ReceiveDone, ReceiveHeading, type Received } from "./bill/ReceiveDone";
import { ReceivedPurchaseView } from "./bill/ReceivedPurchaseView";
import type { PurchaseDetail } from "./types";
import "../products/products.css";
import "./purchases.css";

/** `supplierId` chooses the supplier of a new bill (from the supplier's drawer). */
export function ReceiveScreen({ id, supplierId }: { id?: string; supplierId?: string }) {
  const purchase = usePurchase(id);
  // The screen keeps the mode of its first read: receiving an order turns it
  // into a received bill, and the done panel must stay until left.
  const [mode, setMode] = useState<"" | "form" | "view">("");
  const fresh = purchase.isFetchedAfterMount && !purchase.isError;
  const first = fresh ? purchase.data?.purchase.status : undefined;
  if (mode === "" && first) setMode(first === "received" || first === "cancelled" ? "view" : "form");
  if (!id) return <ReceiveForm order={null} supplierId={supplierId} />;
  if (!purchase.data || mode === "") {
    return <LoadState failed={purchase.isError} error={purchase.error} retry={() => purchase.refetch()} loading rows={8} box="page" />;
  }
  if (mode === "view") return <ReceivedPurchaseView detail={purchase.data} />;
  return <ReceiveForm key={id} order={purchase.data} onViewOrder={() => setMode("view")} />;
}

async function orderLines(d: PurchaseDetail): Promise<ReceiveLine[]> {
  const read = await Promise.allSettled(d.lines.map((l) => productApi.product(l.productId)));
  return d.lines.map((l, i) => {
    const r = read[i];
    return orderedReceiveLine(l, r.status === "fulfilled" ? r.value.product : null);
  });
}

/** Moves to the next visible box marked for keyboard entry and selects its text. */
function enterToNext(e: KeyboardEvent<HTMLElement>) {
  if (e.key !== "Enter") return;
  const target = e.target as HTMLElement;
  if (!target.matches("[data-enter]")) return;
  e.preventDefault();
  const boxes = [...document.querySelectorAll<HTMLInputElement>("[data-enter]")].filter((b) => b.offsetParent !== null || b === target);
  const next = boxes[boxes.indexOf(target as HTMLInputElement) + 1];
  if (next) {
    next.focus();
    next.select?.();
  }
}

function ReceiveForm({ order, supplierId, onViewOrder }: { order: PurchaseDetail | null; supplierId?: string; onViewOrder?: () => void }) {
  const can = usePermissions();
  const prices = can("edit_products");
  const suppliers = useSuppliers();
  const [head, setHead] = useState<BillHead>({
    supplierId: order?.purchase.supplierId ?? supplierId ?? "",
    invoiceNo: "",
    invoiceDate: localDate(),
    discount: "",
    payment: "",
  });
  const [lines, setLines] = useState<ReceiveLine[] | null>(order ? null : []);
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<Received | null>(null);

  useEffect(() => {
    if (!order) return;
    let live = true;
    void orderLines(order).then((ls) => live && setLines(ls));
    return () => {
      live = false;
    };
    // Loaded once per order (the form is keyed by it).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const shown = useMemo(() => lines ?? [], [lines]);
  const supplier = suppliers.data?.find((s) => s.id === head.supplierId) ?? null;
  // A supplier asked for by the route that is not in the list is not chosen.
  if (!order && suppliers.data && head.supplierId && !supplier) setHead({ ...head, supplierId: "" });
  const subtotal = billSubtotal(shown);
  const total = billTotal(subtotal, head.discount);
  const today = localDate();
  const state = readiness(head, shown, today);
  const isOrder = !!order;
  const moved = movedBoxes(useWindowWidth());
  const columns = 8 + (isOrder ? 1 : 0) + (moved.bonus ? 0 : 1) + (moved.mfg ? 0 : 1) + (moved.price ? 0 : 1);
  const setLine = (key: string, change: Partial<ReceiveLine>) => setLines((ls) => (ls ?? []).map((l) => (l.key === key ? { ...l, ...change } : l)));
  const add = (p: Product) => setLines((ls) => [...(ls ?? []), newReceiveLine(p)]);

  // With the supplier known, typing starts at the invoice number. Again once
  // the screen is up: a drawer that led here hands the focus back as it closes.
  const headRef = useRef<HTMLDivElement>(null);
  const startAtInvoice = isOrder || !!supplierId;
  useEffect(() => {
    if (!startAtInvoice) return;
    const t = setTimeout(() => headRef.current?.querySelector<HTMLInputElement>("[data-enter]")?.focus(), 0);
    return () => clearTimeout(t);
    // Once, on arrival.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const busyRef = useRef(false);
  const save = useCallback(async () => {
    if (busyRef.current || done) return;
    setTried(true);
    if (!state.ready) {
      showToast(notReadyMessage(head, shown), "err");
      return;
    }
    busyRef.current = true;
    setBusy(true);
    try {
      const id = await purchaseApi.receive(receiveInput(order?.purchase.id ?? null, head, shown, prices));
      void invalidateAll();
      setDone({ id, total, lines: shown.length, invoiceNo: head.invoiceNo.trim() });
      showToast("Stock received. New batches will sell in expiry order.");
    } catch (e) {
      showError(e);
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }, [done, state.ready, head, shown, order, prices, total]);

  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && (e.key === "s" || e.key === "S")) {
        e.preventDefault();
        void save();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [save]);

  const another = () => {
    setLines([]);
    setHead((h) => ({ ...h, invoiceNo: "" }));
    setTried(false);
    setDone(null);
  };

  if (done) {
    return (
      <div className="page editor">
        <ReceiveHeading order={order} />
        <ReceiveDone
          done={done}
          supplier={supplier}
          paid={head.payment !== ""}
          onView={() => (order && done.id === order.purchase.id && onViewOrder ? onViewOrder() : go("receive", { id: done.id }))}
          onAnother={another}
        />
      </div>
    );
  }

  return (
    <div className="page receive-page" onKeyDown={enterToNext}>
      <ReceiveHeading order={order} />
      <BillHeadPanel
        head={head}
        setHead={setHead}
        suppliers={suppliers.data}
        supplier={supplier}
        isOrder={isOrder}
        tried={tried}
        startAtInvoice={startAtInvoice}
        headRef={headRef}
      />
      <div className="panel stack">
        <LineTable
          lines={lines}
          skeletonRows={4}
          className="receive-table"
          head={
            <>
              <th>Product</th>
              <th>Unit</th>
              {isOrder && <th className="num">Ordered</th>}
              <th>Received</th>
              {!moved.bonus && <th>Bonus</th>}
              <th>Batch no.</th>
              {!moved.mfg && <th>Mfg</th>}
              <th>Expiry</th>
              <th>Cost / unit</th>
              {!moved.price && <th>Sale price</th>}
              <th className="num">Total</th>
              <th className="cell-action" aria-label="Remove line" />
            </>
          }
          row={(l) => (
            <BillLine
              l={l}
              ordered={isOrder}
              tried={tried}
              today={today}
              prices={prices}
              moved={moved}
              columns={columns}
              perBase={costPerBase(l, subtotal, head.discount)}
              onChange={(c) => setLine(l.key, c)}
              onRemove={() => setLines(shown.filter((x) => x.key !== l.key))}
            />
          )}
        />
        <ProductPicker placeholder="Add a product from the bill: name, generic or scan its barcode" onPick={add} />
        <p className="muted small">
          <Kbd>Enter</Kbd> moves to the next box, so a whole bill can be typed without the mouse. Expiry is the month printed on the box. Bonus units are
          added to stock free, which lowers the cost per unit.
        </p>
        <BillTotals subtotal={subtotal} total={total} discount={head.discount} onDiscount={(discount) => setHead({ ...head, discount })} />
      </div>
      <div className="save-bar" data-keep-clear="">
        <span className={"grow " + (state.ready ? "text-ok" : "muted")}>{state.text}</span>
        <Button onClick={() => go("purchases")}>Cancel</Button>
        <Button variant="primary" busy={busy} onClick={() => void save()}>
          {"Add " + formatMoney(total) + " to stock"}
          <Kbd>Ctrl S</Kbd>
        </Button>
      </div>
    </div>
  );
}

