// The cart's table on the sell screen: one row per line with its unit,
// quantity, price and batch, and the allergy warning under a line.
import * as Popover from "@radix-ui/react-popover";
import { memo, useEffect, useState, type KeyboardEvent } from "react";
import { Minus, Plus, X } from "lucide-react";
import { ExpiryBadge, ProductBadges, findUnit, productLabel, productName } from "../products";
import type { Batch } from "../products";
import { daysFromToday, formatDate, formatMoney, formatMonth, localDate, moneyInputText, parseMoney, plural } from "../shared/format";
import { Badge, Button } from "../shared/widgets";
import { allergyMatch } from "../customers";
import { firstExpiryBatch } from "../shared/cart/batches";
import { lineTotals } from "./totals";
import type { CartCustomer, CartLine } from "../shared/cart/types";

export const MAX_QTY = 99_999;

/** A typed quantity: digits only; above 0 sets it, capped at 99,999; anything else keeps the old one. */
export function typedQty(text: string): number | null {
  const digits = text.replace(/\D/g, "");
  if (digits === "") return null;
  const n = Number(digits);
  return n > 0 ? Math.min(n, MAX_QTY) : null;
}

/** The line's quantity in base units: grams on a weighed line. */
export function lineBaseQty(line: CartLine): number {
  if (line.weightG != null) return line.weightG;
  return line.qty * (findUnit(line.product, line.unitName)?.factor ?? 1);
}

export function spansBatches(line: CartLine): boolean {
  const b = line.product.batches?.find((x) => x.id === line.batchId);
  return !!b && lineBaseQty(line) > b.qty;
}

/** Batches in expiry order, a missing date last. */
export function batchOrder(batches: Batch[]): Batch[] {
  return [...batches].sort((a, b) => (a.expDate || "9999").localeCompare(b.expDate || "9999"));
}

export interface RowActions {
  select: (index: number) => void;
  update: (index: number, changes: Partial<CartLine>) => void;
  remove: (index: number) => void;
  focusSearch: () => void;
}

export function CartTable({
  lines,
  sel,
  flash,
  customer,
  canChangePrice,
  actions,
}: {
  lines: CartLine[];
  sel: number;
  flash: string | null;
  customer: CartCustomer | null;
  canChangePrice: boolean;
  actions: RowActions;
}) {
  // Scrolled to in the next frame, where the layout is worked out anyway,
  // rather than forcing one more right after the line is added.
  useEffect(() => {
    if (!flash) return;
    const scroll = () => document.querySelector(`[data-line="${flash}"]`)?.scrollIntoView?.({ block: "nearest" });
    if (typeof requestAnimationFrame !== "function") return scroll();
    const frame = requestAnimationFrame(scroll);
    return () => cancelAnimationFrame(frame);
  }, [flash]);
  return (
    <table className="table cart-table">
      <thead>
        <tr>
          <th className="c-no">#</th>
          <th>Item</th>
          <th className="c-unit">Unit</th>
          <th className="c-qty">Qty</th>
          <th className="num c-price">Price</th>
          <th className="num c-disc">Disc</th>
          <th className="num c-total">Total</th>
          <th className="c-rm">
            <span className="sr-only">Remove</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {lines.map((line, i) => (
          <CartRow
            key={line.key}
            line={line}
            index={i}
            selected={i === sel}
            flashed={line.key === flash}
            customer={customer}
            canChangePrice={canChangePrice}
            actions={actions}
          />
        ))}
      </tbody>
    </table>
  );
}

const CartRow = memo(function CartRow({
  line,
  index,
  selected,
  flashed,
  customer,
  canChangePrice,
  actions,
}: {
  line: CartLine;
  index: number;
  selected: boolean;
  flashed: boolean;
  customer: CartCustomer | null;
  canChangePrice: boolean;
  actions: RowActions;
}) {
  const p = line.product;
  const t = lineTotals(line, customer);
  const batch = p.batches?.find((b) => b.id === line.batchId);
  const allergic = allergyMatch(customer?.allergies, p.allergyClass);
  const unit = findUnit(p, line.unitName);
  const cls = "cart-row" + (selected ? " sel" : "") + (flashed ? " flash" : "");
  return (
    <>
      <tr className={cls} data-line={line.key} onClick={(e) => !(e.target as HTMLElement).closest("button, input, select, a") && actions.select(index)}>
        <td className="c-no muted">{index + 1}</td>
        <td className="c-item">
          <div className="row wrap">
            <strong>{productLabel(p)}</strong>
            {p.dosageForm && <span className="muted small">{p.dosageForm}</span>}
            <ProductBadges product={p} />
          </div>
          {p.generic && <div className="muted small">{p.generic}</div>}
          <div className="row wrap cart-chips">
            {batch && <BatchChip line={line} batch={batch} onChoose={(id) => actions.update(index, { batchId: id })} onDone={actions.focusSearch} />}
            {spansBatches(line) && <Badge kind="info">Spans batches</Badge>}
            {p.controlled && <span className="badge badge-dashed">Pharmacist approval at payment</span>}
            {line.unitPrice != null && <Badge kind="warn">Price changed</Badge>}
          </div>
        </td>
        {line.weightG != null ? (
          <>
            <td className="c-unit">per kg</td>
            <td className="c-qty">
              <WeightField grams={line.weightG} onGrams={(g) => actions.update(index, { weightG: g })} onEnter={actions.focusSearch} />
            </td>
          </>
        ) : (
          <>
            <td className="c-unit">
              <select
                className="input select cart-unit"
                aria-label="Unit"
                value={line.unitName}
                onChange={(e) => actions.update(index, { unitName: e.target.value, unitPrice: null })}
              >
                {p.units.map((u) => (
                  <option key={u.name} value={u.name}>
                    {u.name}
                    {u.factor > 1 ? ` (${u.factor})` : ""}
                  </option>
                ))}
              </select>
            </td>
            <td className="c-qty">
              <QtyField qty={line.qty} onQty={(q) => actions.update(index, { qty: q })} onEnter={actions.focusSearch} />
            </td>
          </>
        )}
        <td className="num c-price">
          {canChangePrice ? (
            <PriceField
              price={t.price}
              listPrice={unit?.price ?? 0}
              onPrice={(v) => actions.update(index, { unitPrice: v })}
              onDone={actions.focusSearch}
            />
          ) : (
            formatMoney(t.price)
          )}
        </td>
        <td className="num c-disc">{line.discountPct ? `${line.discountPct}%` : "—"}</td>
        <td className="num c-total">
          <strong>{formatMoney(t.net)}</strong>
          {line.discountPct ? <span className="line-disc-narrow">−{line.discountPct}%</span> : null}
        </td>
        <td className="c-rm">
          <Button variant="ghost" size="sm" icon aria-label="Remove" onClick={() => actions.remove(index)}>
            <X size={15} />
          </Button>
        </td>
      </tr>
      {allergic && (
        <tr className="cart-allergy">
          <td />
          <td colSpan={7}>
            <div className="row wrap allergy-line">
              <span className="grow">
                {customer!.name} is allergic to {customer!.allergies}. {productName(p)} is marked {p.allergyClass}
                {p.generic ? ` (${p.generic.toLowerCase()})` : ""}.{line.overrideNote ? ` Override noted: ${line.overrideNote}.` : ""}
              </span>
              <Button size="sm" variant="danger" onClick={() => actions.remove(index)}>
                Remove
              </Button>
              {!line.overrideNote && (
                <Button size="sm" onClick={() => actions.update(index, { overrideNote: "Pharmacist override" })}>
                  Pharmacist override
                </Button>
              )}
            </div>
          </td>
        </tr>
      )}
    </>
  );
});

function QtyField({ qty, onQty, onEnter }: { qty: number; onQty: (q: number) => void; onEnter: () => void }) {
  const [text, setText] = useState(String(qty));
  useEffect(() => setText(String(qty)), [qty]);
  const commit = (t: string) => {
    const n = typedQty(t);
    if (n !== null) onQty(n);
  };
  return (
    <div className="qty">
      <Button variant="ghost" size="sm" icon aria-label="Less" onClick={() => qty > 1 && onQty(qty - 1)}>
        <Minus size={14} />
      </Button>
      <input
        className="input num qty-input"
        inputMode="numeric"
        aria-label="Quantity"
        value={text}
        onChange={(e) => {
          const digits = e.target.value.replace(/\D/g, "");
          setText(digits);
          commit(digits);
        }}
        onBlur={() => setText(String(qty))}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            onEnter();
          }
        }}
      />
      <Button variant="ghost" size="sm" icon aria-label="More" onClick={() => onQty(Math.min(qty + 1, MAX_QTY))}>
        <Plus size={14} />
      </Button>
    </div>
  );
}

const kgText = (grams: number) => (grams / 1000).toFixed(3);

function WeightField({ grams, onGrams, onEnter }: { grams: number; onGrams: (g: number) => void; onEnter: () => void }) {
  const [text, setText] = useState(kgText(grams));
  useEffect(() => setText(kgText(grams)), [grams]);
  const commit = () => {
    const g = Math.round(Number(text) * 1000);
    if (text.trim() !== "" && Number.isFinite(g) && g > 0) onGrams(g);
    else setText(kgText(grams));
  };
  return (
    <div className="qty">
      <input
        className="input num qty-input weight-input"
        inputMode="decimal"
        aria-label="Weight in kg"
        value={text}
        onChange={(e) => setText(e.target.value.replace(/[^0-9.]/g, ""))}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            commit();
            onEnter();
          }
        }}
      />
      <span className="muted">kg</span>
    </div>
  );
}

function PriceField({
  price,
  listPrice,
  onPrice,
  onDone,
}: {
  price: number;
  listPrice: number;
  onPrice: (v: number | null) => void;
  onDone: () => void;
}) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState("");
  if (!editing)
    return (
      <button
        type="button"
        className="link-btn num"
        title="Change price"
        onClick={() => {
          setText(moneyInputText(price));
          setEditing(true);
        }}
      >
        {formatMoney(price)}
      </button>
    );
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      const v = parseMoney(text);
      if (v !== null && v >= 0) onPrice(v === listPrice ? null : v);
      setEditing(false);
      onDone();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      setEditing(false);
    }
  };
  return (
    <input
      className="input num price-input"
      aria-label="Price"
      inputMode="decimal"
      autoFocus
      value={text}
      onChange={(e) => setText(e.target.value.replace(/[^0-9.,]/g, ""))}
      onKeyDown={onKeyDown}
      onBlur={() => setEditing(false)}
    />
  );
}

function BatchChip({ line, batch, onChoose, onDone }: { line: CartLine; batch: Batch; onChoose: (id: string) => void; onDone: () => void }) {
  const [open, setOpen] = useState(false);
  const near = !!batch.expDate && daysFromToday(batch.expDate) <= 90;
  const today = localDate();
  const first = firstExpiryBatch(line.product, today);
  const base = line.product.baseUnit.toLowerCase();
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger className={"batch-chip" + (near ? " near" : "")} title="Change batch">
        {batch.batchNo} · Exp {formatMonth(batch.expDate)}
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          className="popover batch-pop"
          align="start"
          sideOffset={6}
          onCloseAutoFocus={(e) => {
            // Back to the search box, as after every dialog, not to the chip.
            e.preventDefault();
            onDone();
          }}
        >
          <div className="batch-pop-head">
            <strong>Choose batch · {productLabel(line.product)}</strong>
            <div className="muted small">First expiry, first out. Pick another batch only if the customer is holding a different box.</div>
          </div>
          <div className="batch-list">
            {batchOrder(line.product.batches ?? []).map((b) => {
              const expired = !!b.expDate && b.expDate < today;
              return (
                <button
                  key={b.id}
                  type="button"
                  className={"batch-item" + (b.id === line.batchId ? " on" : "")}
                  disabled={expired}
                  aria-pressed={b.id === line.batchId}
                  onClick={() => {
                    onChoose(b.id);
                    setOpen(false);
                  }}
                >
                  <span className="batch-radio" aria-hidden />
                  <span className="grow">
                    <strong className="mono">{b.batchNo}</strong>
                    <span className="muted small">
                      {" "}
                      {plural(b.qty, base)}{b.mfgDate ? ` · made ${formatMonth(b.mfgDate)}` : ""}
                    </span>
                  </span>
                  {expired ? <Badge kind="danger">Expired {formatDate(b.expDate)}</Badge> : <ExpiryBadge date={b.expDate} />}
                  {first?.id === b.id && <Badge kind="accent">Sells first</Badge>}
                </button>
              );
            })}
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
