// Receiving a supplier bill into stock, with or without an order; a received or cancelled purchase shows read-only.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { PackageCheck, Trash2 } from "lucide-react";
import { showError } from "../shared/errors";
import { formatDate, formatMoney, localDate, plural } from "../shared/format";
import { useWindowWidth } from "../shared/hooks";
import { invalidateAll } from "../shared/queryClient";
import { go, showToast, usePermissions } from "../shared/store";
import { Button, Callout, EmptyState, Field, Input, Kbd, LoadError, Skeleton } from "../shared/widgets";
import { ProductPicker } from "../products";
import { productApi } from "../products";
import type { Product } from "../products";
import { PurchaseStatusBadge } from "./display";
import { unitOption } from "./orders";
import { purchaseApi, usePurchase, useSuppliers } from "./queries";
import {
  billSubtotal,
  billTotal,
  costPerBase,
  decimalChars,
  digits,
  doneText,
  formatCost,
  lineAmount,
  lineChecks,
  lineUnit,
  moneyText,
  newReceiveLine,
  notReadyMessage,
  orderedReceiveLine,
  readiness,
  receiveInput,
  unitsReceived,
  type BillHead,
  type ReceiveLine,
} from "./receive";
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
  if (purchase.isError && (!purchase.data || mode === "")) {
    return (
      <div className="page">
        <LoadError error={purchase.error} retry={() => purchase.refetch()} />
      </div>
    );
  }
  if (!purchase.data || mode === "") {
    return (
      <div className="page">
        <Skeleton rows={8} />
      </div>
    );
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

/**
 * The line boxes that leave the table for a second row under each line in
 * narrower windows, so that every box stays on screen: Mfg at 1,240 px and
 * less, Bonus and Sale price too at 860 px and less.
 */
function movedBoxes(width: number): { bonus: boolean; mfg: boolean; price: boolean } {
  return { bonus: width <= 860, mfg: width <= 1240, price: width <= 860 };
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
  const [done, setDone] = useState<{ id: string; total: number; lines: number; invoiceNo: string } | null>(null);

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

  const crumb = order ? "Receive " + order.purchase.number : "Receive stock";
  const heading = (
    <>
      <div className="crumbs">
        <button type="button" className="link-btn" onClick={() => go("purchases")}>
          Purchases
        </button>
        <span>›</span>
        <span>{crumb}</span>
      </div>
      <header>
        <h1>Receive stock</h1>
        <p className="muted">
          {order
            ? `${order.purchase.supplierName} · ${order.purchase.number} · ${plural(order.lines.length, "item")} ordered ${formatDate(order.purchase.orderDate)}`
            : "Enter the supplier bill. Stock, batches and the supplier balance update together."}
        </p>
      </header>
    </>
  );

  if (done) {
    const name = supplier?.name ?? "the supplier";
    return (
      <div className="page editor">
        {heading}
        <div className="panel">
          <EmptyState
            icon={<PackageCheck size={32} />}
            title={"Stock received from " + name}
            text={doneText(done.lines, done.invoiceNo, done.total, supplier?.termsDays ?? 0, head.payment !== "")}
            action={
              <>
                <Button onClick={() => go("purchases")}>Back to purchases</Button>
                <Button onClick={() => (order && done.id === order.purchase.id && onViewOrder ? onViewOrder() : go("receive", { id: done.id }))}>
                  View bill
                </Button>
                <Button variant="primary" onClick={another}>
                  Receive another bill
                </Button>
              </>
            }
          />
        </div>
      </div>
    );
  }

  return (
    <div className="page receive-page" onKeyDown={enterToNext}>
      {heading}
      <div className="panel receive-head" ref={headRef}>
        <Field label="Supplier" error={tried && !head.supplierId ? "Choose the supplier." : undefined}>
          {(fid) => (
            <select
              id={fid}
              className="input select"
              disabled={isOrder}
              value={head.supplierId}
              aria-invalid={(tried && !head.supplierId) || undefined}
              onChange={(e) => setHead({ ...head, supplierId: e.target.value })}
            >
              <option value="">Choose supplier…</option>
              {(suppliers.data ?? []).map((s) => (
                <option key={s.id} value={s.id}>
                  {s.name}
                </option>
              ))}
            </select>
          )}
        </Field>
        <Field label="Supplier invoice no." error={tried && head.invoiceNo.trim() === "" ? "Enter the number from the supplier's bill." : undefined}>
          {(fid) => (
            <Input
              id={fid}
              className="mono"
              data-enter=""
              autoFocus={startAtInvoice}
              invalid={tried && head.invoiceNo.trim() === ""}
              value={head.invoiceNo}
              onChange={(e) => setHead({ ...head, invoiceNo: e.target.value })}
            />
          )}
        </Field>
        <Field label="Invoice date">
          {(fid) => <Input id={fid} type="date" value={head.invoiceDate} onChange={(e) => setHead({ ...head, invoiceDate: e.target.value })} />}
        </Field>
        <Field
          label="Payment"
          hint={supplier ? (supplier.termsDays !== 0 ? `Supplier terms: ${plural(supplier.termsDays, "day")}` : "Supplier terms: pay on delivery") : undefined}
        >
          {(fid) => (
            <select id={fid} className="input select" value={head.payment} onChange={(e) => setHead({ ...head, payment: e.target.value as BillHead["payment"] })}>
              <option value="">On credit (added to supplier balance)</option>
              <option value="cash">Paid now from the cash drawer</option>
              <option value="bank">Paid now by bank transfer</option>
            </select>
          )}
        </Field>
        {suppliers.data && suppliers.data.length === 0 && (
          <p className="muted span2">
            No suppliers yet.{" "}
            <button type="button" className="link-btn strong" onClick={() => go("suppliers", { new: "1" })}>
              Add a supplier
            </button>{" "}
            first.
          </p>
        )}
      </div>
      <div className="panel stack">
        {lines === null ? (
          <Skeleton rows={4} />
        ) : (
          shown.length > 0 && (
            <div className="table-scroll">
              <table className="table line-table receive-table">
                <thead>
                  <tr>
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
                  </tr>
                </thead>
                <tbody>
                  {shown.map((l) => (
                    <BillLine
                      key={l.key}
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
                  ))}
                </tbody>
              </table>
            </div>
          )
        )}
        <ProductPicker placeholder="Add a product from the bill: name, generic or scan its barcode" onPick={add} />
        <p className="muted small">
          <Kbd>Enter</Kbd> moves to the next box, so a whole bill can be typed without the mouse. Expiry is the month printed on the box. Bonus units are
          added to stock free, which lowers the cost per unit.
        </p>
        <div className="purchase-totals">
          <span className="muted">Subtotal</span>
          <span className="num">{formatMoney(subtotal)}</span>
          <label className="muted row" htmlFor="bill-discount">
            Supplier discount
            <Input
              id="bill-discount"
              className="num pct-input"
              inputMode="decimal"
              aria-label="Supplier discount percent"
              value={head.discount}
              onChange={(e) => setHead({ ...head, discount: decimalChars(e.target.value) })}
            />
            %
          </label>
          <span className="num">{subtotal - total !== 0 ? "− " + formatMoney(subtotal - total) : formatMoney(0)}</span>
          <span className="strong">Bill total</span>
          <span className="num bill-total">{formatMoney(total)}</span>
        </div>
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

function BillLine({
  l,
  ordered,
  tried,
  today,
  prices,
  moved,
  columns,
  perBase,
  onChange,
  onRemove,
}: {
  l: ReceiveLine;
  ordered: boolean;
  tried: boolean;
  today: string;
  prices: boolean;
  moved: ReturnType<typeof movedBoxes>;
  columns: number;
  perBase: number | null;
  onChange: (c: Partial<ReceiveLine>) => void;
  onRemove: () => void;
}) {
  const c = lineChecks(l, today);
  const unit = lineUnit(l);
  const showExpError = !!c.exp && (tried || l.exp !== "");
  const bonus = (
    <Input
      className="num narrow"
      inputMode="numeric"
      data-enter=""
      placeholder="0"
      aria-label={"Bonus of " + l.name}
      value={l.bonus}
      onChange={(e) => onChange({ bonus: digits(e.target.value) })}
    />
  );
  const mfg = l.trackExpiry && (
    <Input type="month" data-enter="" aria-label={"Mfg of " + l.name} value={l.mfg} onChange={(e) => onChange({ mfg: e.target.value })} />
  );
  const price = (
    <Input
      className="num wide"
      inputMode="decimal"
      data-enter=""
      disabled={!prices}
      aria-label={"Sale price of " + l.name}
      value={l.price}
      onChange={(e) => onChange({ price: decimalChars(e.target.value) })}
    />
  );
  const more: [string, ReactNode][] = [];
  if (moved.bonus) more.push(["Bonus", bonus]);
  if (moved.mfg && mfg) more.push(["Mfg", mfg]);
  if (moved.price) more.push(["Sale price", price]);
  return (
    <>
      <tr className={more.length > 0 ? "has-more" : undefined}>
        <td className="line-name">
          <div className="strong">{l.name}</div>
          {l.manufacturer && <div className="muted small">{l.manufacturer}</div>}
          {l.missing && <div className="small text-danger">Couldn't read this product.</div>}
        </td>
        <td>
          <select
            className="input select"
            aria-label={"Unit for " + l.name}
            value={l.unitName}
            onChange={(e) => {
              const u = l.units.find((x) => x.name === e.target.value);
              onChange({ unitName: e.target.value, price: moneyText(u?.price) });
            }}
          >
            {l.units.map((u) => (
              <option key={u.name} value={u.name}>
                {unitOption(u)}
              </option>
            ))}
          </select>
        </td>
        {ordered && <td className="num">{l.qtyOrdered ?? "—"}</td>}
        <td>
          <Input
            className="num narrow"
            inputMode="numeric"
            data-enter=""
            aria-label={"Received of " + l.name}
            invalid={tried && !!c.qty}
            warn={!!c.qtyWarn}
            value={l.qty}
            onChange={(e) => onChange({ qty: digits(e.target.value) })}
          />
          {c.qtyWarn && <div className="small warn-text">{c.qtyWarn}</div>}
          {tried && c.qty && <div className="small text-danger">{c.qty}</div>}
        </td>
        {!moved.bonus && <td>{bonus}</td>}
        <td>
          {l.trackExpiry ? (
            <>
              <Input
                className="mono wide"
                data-enter=""
                placeholder="Batch"
                aria-label={"Batch of " + l.name}
                invalid={tried && !!c.batch}
                value={l.batchNo}
                onChange={(e) => onChange({ batchNo: e.target.value.toUpperCase() })}
              />
              {tried && c.batch && <div className="small text-danger">{c.batch}</div>}
            </>
          ) : (
            <span className="muted small">Not tracked</span>
          )}
        </td>
        {!moved.mfg && <td>{mfg}</td>}
        <td>
          {l.trackExpiry && (
            <>
              <Input
                type="month"
                data-enter=""
                aria-label={"Expiry of " + l.name}
                invalid={showExpError}
                warn={!showExpError && !!c.expWarn}
                value={l.exp}
                onChange={(e) => onChange({ exp: e.target.value })}
              />
              {showExpError ? <div className="small text-danger">{c.exp}</div> : c.expWarn ? <div className="small warn-text">{c.expWarn}</div> : null}
            </>
          )}
        </td>
        <td>
          <Input
            className="num wide"
            inputMode="decimal"
            data-enter=""
            aria-label={"Cost of " + l.name}
            value={l.cost}
            onChange={(e) => onChange({ cost: decimalChars(e.target.value) })}
          />
        </td>
        {!moved.price && <td>{price}</td>}
        <td className="num nowrap">
          <div>{formatMoney(lineAmount(l))}</div>
          {perBase !== null && perBase > 0 && unit && unit.factor > 1 && (
            <div className="muted small">{formatCost(perBase)} a {lineBase(l)}</div>
          )}
        </td>
        <td className="cell-action">
          <Button variant="ghost" size="sm" aria-label="Remove line" onClick={onRemove}>
            <Trash2 size={15} aria-hidden />
          </Button>
        </td>
      </tr>
      {more.length > 0 && (
        <tr className="line-more">
          <td colSpan={columns}>
            <div className="line-more-boxes">
              {more.map(([label, box]) => (
                <label key={label} className="line-more-box">
                  <span className="muted small">{label}</span>
                  {box}
                </label>
              ))}
            </div>
          </td>
        </tr>
      )}
    </>
  );
}

function lineBase(l: ReceiveLine): string {
  const base = [...l.units].sort((a, b) => a.factor - b.factor)[0];
  return (base?.name ?? "unit").toLowerCase();
}

function ReceivedPurchaseView({ detail }: { detail: PurchaseDetail }) {
  const can = usePermissions();
  const money = can("view_profit") || can("suppliers");
  const p = detail.purchase;
  return (
    <div className="page editor">
      <div className="crumbs">
        <button type="button" className="link-btn" onClick={() => go("purchases")}>
          Purchases
        </button>
        <span>›</span>
        <span>{p.number}</span>
      </div>
      <header className="row-between">
        <div>
          <h1>
            {p.number} · {p.supplierName}
          </h1>
          <div className="row wrap muted">
            <PurchaseStatusBadge status={p.status} />
            <span>
              {p.supplierInvoiceNo ? `Supplier invoice ${p.supplierInvoiceNo} · ` : ""}
              {formatDate(p.invoiceDate ?? p.receivedAt)} · {unitsReceived(detail.lines)}
            </span>
          </div>
        </div>
        <div className="toolbar">
          <Button onClick={() => go("suppliers", { open: p.supplierId })}>Supplier</Button>
          <Button disabled title="Printing purchase bills arrives with A4 printing">
            Print
          </Button>
        </div>
      </header>
      <div className="panel panel-scroll">
        <table className="table">
          <thead>
            <tr>
              <th>Product</th>
              <th>Batch</th>
              <th>Expiry</th>
              <th>Received</th>
              <th>Bonus</th>
              {money && <th className="num">Cost / unit</th>}
              {money && <th className="num">Total</th>}
            </tr>
          </thead>
          <tbody>
            {detail.lines.map((l) => (
              <tr key={l.id} className="clickable" onClick={() => go("product", { id: l.productId })}>
                <td>{l.productName}</td>
                <td className="mono">{l.batchNo ?? "—"}</td>
                <td>{formatDate(l.expDate)}</td>
                <td>
                  {plural(l.qtyReceived, l.unitName.toLowerCase())}
                </td>
                <td>{l.bonusQty === 0 ? "—" : l.bonusQty}</td>
                {money && <td className="num">{formatMoney(l.unitCost)}</td>}
                {money && <td className="num">{formatMoney(l.total)}</td>}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {money && (
        <div className="panel purchase-totals">
          <span className="muted">Subtotal</span>
          <span className="num">{formatMoney(detail.subtotal)}</span>
          <span className="muted">Discount</span>
          <span className="num">− {formatMoney(detail.discount)}</span>
          <span className="strong">Bill total</span>
          <span className="num bill-total">{formatMoney(p.total)}</span>
        </div>
      )}
      {p.status === "cancelled" && <Callout kind="warn">This order was cancelled.</Callout>}
    </div>
  );
}
