// The purchase order editor: supplier, expected date, lines from the picker, save as draft or as sent, copy for the supplier.
import { useEffect, useMemo, useRef, useState } from "react";
import { Trash2 } from "lucide-react";
import { showError } from "../shared/errors";
import { formatMoney } from "../shared/format";
import { invalidateAll } from "../shared/queryClient";
import { go, showToast, useAppStore } from "../shared/store";
import { Button, Callout, Field, Input } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { ProductPicker } from "../products";
import { productApi } from "../products";
import type { Product } from "../products";
import {
  costChars,
  lineTotal,
  newOrderLine,
  orderBlock,
  orderFooter,
  orderInput,
  qtyChars,
  savedOrderLine,
  whatsappText,
  type OrderLine,
} from "./orders";
import { LineNameCell, LineTable, UnitSelect } from "./LineTable";
import { CancelOrderDialog, SaveFirstDialog } from "./order/OrderDialogs";
import { purchaseApi, usePurchase, useSuppliers } from "./queries";
import type { PurchaseDetail } from "./types";
import "../products/products.css";
import "./purchases.css";

export function OrderEditor({ id }: { id?: string }) {
  const existing = usePurchase(id);
  if (id && !(existing.data && existing.isFetchedAfterMount && !existing.isError)) {
    return (
      <LoadState
        failed={existing.isError}
        error={existing.error}
        loading
        rows={6}
        frame={(block) => (
          <div className="page">
            <div className="panel">{block}</div>
          </div>
        )}
      />
    );
  }
  return <OrderForm key={id ?? "new"} existing={id ? existing.data! : null} />;
}

/** Reads every saved line's product at once; a line whose product fails is kept and marked. */
async function loadLines(d: PurchaseDetail): Promise<OrderLine[]> {
  const read = await Promise.allSettled(d.lines.map((l) => productApi.product(l.productId)));
  return d.lines.map((l, i) => {
    const r = read[i];
    return savedOrderLine(l, r.status === "fulfilled" ? r.value.product : null);
  });
}

interface Form {
  supplierId: string;
  expectedDate: string;
  note: string;
}

function snapshot(form: Form, lines: OrderLine[]): string {
  return JSON.stringify([form, lines.map((l) => [l.productId, l.unitName, l.qty, l.cost])]);
}

function OrderForm({ existing }: { existing: PurchaseDetail | null }) {
  const suppliers = useSuppliers();
  const businessName = useAppStore((s) => s.status?.businessName);
  const p = existing?.purchase;
  const [form, setForm] = useState<Form>({ supplierId: p?.supplierId ?? "", expectedDate: p?.expectedDate ?? "", note: existing?.notes ?? "" });
  const [lines, setLines] = useState<OrderLine[] | null>(existing ? null : []);
  const [busy, setBusy] = useState<"" | "draft" | "ordered">("");
  const [asking, setAsking] = useState<"" | "cancel" | "receive">("");
  const saved = useRef<string>(snapshot(form, []));

  useEffect(() => {
    if (!existing) return;
    let live = true;
    void loadLines(existing).then((ls) => {
      if (!live) return;
      saved.current = snapshot(form, ls);
      setLines(ls);
    });
    return () => {
      live = false;
    };
    // Loaded once per order (the form is keyed by it): a later read of the
    // order must not replace lines being edited.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const shown = lines ?? [];
  const block = orderBlock(shown);
  const dirty = lines !== null && snapshot(form, shown) !== saved.current;
  const supplierName = useMemo(() => suppliers.data?.find((s) => s.id === form.supplierId)?.name ?? "", [suppliers.data, form.supplierId]);
  const setLine = (key: string, change: Partial<OrderLine>) => setLines((ls) => (ls ?? []).map((l) => (l.key === key ? { ...l, ...change } : l)));
  const add = (prod: Product) => setLines((ls) => [...(ls ?? []), newOrderLine(prod)]);

  const save = async (status: "draft" | "ordered"): Promise<boolean> => {
    if (!form.supplierId) {
      showToast("Choose the supplier.", "err");
      return false;
    }
    if (block) {
      showToast(block, "err");
      return false;
    }
    setBusy(status);
    try {
      await purchaseApi.saveOrder(orderInput(p?.id ?? null, form, status, shown));
      void invalidateAll();
      saved.current = snapshot(form, shown);
      return true;
    } catch (e) {
      showError(e);
      return false;
    } finally {
      setBusy("");
    }
  };

  const saveAndLeave = async (status: "draft" | "ordered") => {
    if (await save(status)) {
      showToast(status === "ordered" ? "Order marked as sent. Receive it when the stock arrives." : "Draft saved.");
      go("purchases");
    }
  };

  const receiveNow = async (mode: "ask" | "save" | "discard") => {
    if (!p) return;
    if (mode === "ask" && dirty) {
      setAsking("receive");
      return;
    }
    if (mode === "save" && !(await save(p.status === "ordered" ? "ordered" : "draft"))) return;
    setAsking("");
    go("receive", { id: p.id });
  };

  const cancelOrder = async () => {
    if (!p) return;
    setAsking("");
    try {
      await purchaseApi.cancelPurchase(p.id);
      void invalidateAll();
      showToast("Order cancelled.");
      go("purchases");
    } catch (e) {
      showError(e);
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(whatsappText(businessName, supplierName, shown, form.expectedDate));
      showToast("Order copied. Paste it into WhatsApp or SMS for the supplier.");
    } catch {
      showToast("Could not copy.", "warn");
    }
  };

  const none = shown.length === 0;
  return (
    <div className="page editor">
      <div className="crumbs">
        <button type="button" className="link-btn" onClick={() => go("purchases")}>
          Purchases
        </button>
        <span>›</span>
        <span>{p ? p.number : "New order"}</span>
      </div>
      <header className="row-between">
        <div>
          <h1>{p ? "Order " + p.number : "New purchase order"}</h1>
          <p className="muted">Orders don't change stock. Stock is added when you receive the supplier's bill.</p>
        </div>
        {p && p.status !== "cancelled" && (
          <div className="toolbar">
            <Button variant="ghost" className="btn-danger" onClick={() => setAsking("cancel")}>
              Cancel order
            </Button>
            <Button onClick={() => receiveNow("ask")}>Receive now</Button>
          </div>
        )}
      </header>
      <div className="panel form-grid">
        <Field label="Supplier">
          {(fid) => (
            <select id={fid} className="input select" value={form.supplierId} onChange={(e) => setForm({ ...form, supplierId: e.target.value })}>
              <option value="">Choose supplier…</option>
              {(suppliers.data ?? []).map((s) => (
                <option key={s.id} value={s.id}>
                  {s.name}
                </option>
              ))}
            </select>
          )}
        </Field>
        <Field label="Expected delivery">
          {(fid) => <Input id={fid} type="date" value={form.expectedDate} onChange={(e) => setForm({ ...form, expectedDate: e.target.value })} />}
        </Field>
        <Field label="Note" className="span2">
          {(fid) => <Input id={fid} placeholder="Optional" value={form.note} onChange={(e) => setForm({ ...form, note: e.target.value })} />}
        </Field>
      </div>
      <div className="panel stack">
        <LineTable
          lines={lines}
          skeletonRows={3}
          head={
            <>
              <th>Product</th>
              <th>Unit</th>
              <th>Quantity</th>
              <th>Expected cost / unit</th>
              <th className="num">Total</th>
              <th className="cell-action" aria-label="Remove" />
            </>
          }
          row={(l) => (
            <tr>
              <LineNameCell line={l} />
              <td>
                <UnitSelect line={l} onChange={(unitName) => setLine(l.key, { unitName })} />
              </td>
              <td>
                <Input
                  className="num narrow"
                  inputMode="numeric"
                  aria-label={"Quantity of " + l.name}
                  value={l.qty}
                  onChange={(e) => setLine(l.key, { qty: qtyChars(e.target.value) })}
                />
              </td>
              <td>
                <Input
                  className="num wide"
                  inputMode="decimal"
                  aria-label={"Expected cost of " + l.name}
                  value={l.cost}
                  onChange={(e) => setLine(l.key, { cost: costChars(e.target.value) })}
                />
              </td>
              <td className="num nowrap">{formatMoney(lineTotal(l))}</td>
              <td className="cell-action">
                <Button variant="ghost" size="sm" aria-label="Remove" onClick={() => setLines(shown.filter((x) => x.key !== l.key))}>
                  <Trash2 size={15} aria-hidden />
                </Button>
              </td>
            </tr>
          )}
        />
        {block && <Callout kind="danger">{block}</Callout>}
        <ProductPicker placeholder="Add a product to order" onPick={add} />
      </div>
      <div className="save-bar order-foot" data-keep-clear="">
        <span className="grow muted">{orderFooter(shown)}</span>
        <Button variant="ghost" disabled={none} onClick={copy}>
          Copy for WhatsApp
        </Button>
        <Button disabled={none} busy={busy === "draft"} onClick={() => saveAndLeave("draft")}>
          Save draft
        </Button>
        <Button variant="primary" disabled={none} busy={busy === "ordered"} onClick={() => saveAndLeave("ordered")}>
          Mark as ordered
        </Button>
      </div>
      <CancelOrderDialog open={asking === "cancel"} onClose={() => setAsking("")} onCancel={cancelOrder} />
      <SaveFirstDialog
        open={asking === "receive"}
        busy={busy !== ""}
        onClose={() => setAsking("")}
        onDiscard={() => receiveNow("discard")}
        onSave={() => receiveNow("save")}
      />
    </div>
  );
}
