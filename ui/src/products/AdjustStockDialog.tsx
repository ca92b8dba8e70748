// Adding or removing stock of one batch with a reason; every change is a new stock movement.
import { useEffect, useState } from "react";
import { invalidateAll } from "../shared/queryClient";
import { showError } from "../shared/errors";
import { formatMonth } from "../shared/format";
import { showToast } from "../shared/store";
import { Button, Callout, Field, Input } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { REASONS, adjustAdds, adjustAmount, adjustChars, adjustQty, adjustToast } from "./adjust";
import { productLabel } from "./display";
import { productApi, useProduct } from "./queries";

export function AdjustStockDialog({
  productId,
  batchId,
  onClose,
}: {
  productId: string | null;
  batchId?: string | null;
  onClose: () => void;
}) {
  if (!productId) return null;
  // A fresh body per opening starts with the default reason and empty fields.
  return <AdjustBody key={productId + "/" + (batchId ?? "")} productId={productId} batchId={batchId ?? null} onClose={onClose} />;
}

function AdjustBody({ productId, batchId, onClose }: { productId: string; batchId: string | null; onClose: () => void }) {
  const detail = useProduct(productId);
  const [reason, setReason] = useState<string>(REASONS[0]);
  const [chosen, setChosen] = useState<string | null>(batchId);
  const [text, setText] = useState("");
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState(false);
  const product = detail.data?.product;
  const offered = (detail.data?.allBatches ?? []).filter((b) => b.qty > 0 || b.id === batchId);
  useEffect(() => {
    if (!chosen && offered.length > 0) setChosen(offered[0].id);
  }, [chosen, offered]);
  const adds = adjustAdds(reason, text);
  const amount = adjustAmount(text);
  const batch = offered.find((b) => b.id === chosen);

  const save = async () => {
    if (!product || !batch || amount === 0) return;
    setBusy(true);
    try {
      const trimmed = note.trim();
      await productApi.adjustStock({ productId, batchId: batch.id, qty: adjustQty(reason, text), reason, note: trimmed === "" ? null : trimmed });
      showToast(adjustToast(adds, amount, product.baseUnit, batch.batchNo));
      void invalidateAll();
      onClose();
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      onClose={onClose}
      title="Adjust stock"
      sub={product ? `${productLabel(product)} · counted in ${product.baseUnit.toLowerCase()}s` : undefined}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" busy={busy} disabled={amount === 0 || !batch} onClick={save}>
            Save adjustment
          </Button>
        </>
      }
    >
      <div className="stack">
        <div className="field">
          <label>Reason</label>
          <div className="chips" role="radiogroup" aria-label="Reason">
            {REASONS.map((r) => (
              <button key={r} type="button" role="radio" aria-checked={r === reason} className={"chip" + (r === reason ? " on" : "")} onClick={() => setReason(r)}>
                {r}
              </button>
            ))}
          </div>
        </div>
        <Field label="Batch">
          {(id) => (
            <select id={id} className="input select" value={chosen ?? ""} onChange={(e) => setChosen(e.target.value)}>
              {offered.map((b) => (
                <option key={b.id} value={b.id}>
                  {b.batchNo} · {b.qty} in stock{b.expDate ? " · exp " + formatMonth(b.expDate) : ""}
                </option>
              ))}
            </select>
          )}
        </Field>
        <Field label={adds ? "Quantity to add" : "Quantity to remove"} hint={reason === "Count correction" ? "Type + before the number to add, e.g. +4" : undefined}>
          {(id) => (
            <Input
              id={id}
              autoFocus
              inputMode="numeric"
              className="num"
              value={text}
              onChange={(e) => setText(adjustChars(e.target.value))}
            />
          )}
        </Field>
        <Field label="Note">{(id) => <Input id={id} placeholder="Optional, e.g. leaking cap" value={note} onChange={(e) => setNote(e.target.value)} />}</Field>
        {product && offered.length === 0 && (
          <Callout kind="warn">This product has no stock to adjust. Receive a purchase to add a batch.</Callout>
        )}
        <Callout>Adjustments never change history. A new stock movement is recorded with your name.</Callout>
      </div>
    </Modal>
  );
}
