// Sending stock to another branch: the branch, the lines and their batches.
import { useEffect, useState } from "react";
import { Trash2 } from "lucide-react";
import { showError } from "../../shared/errors";
import { pluralWord } from "../../shared/format";
import { invalidateAll } from "../../shared/queryClient";
import { showToast } from "../../shared/store";
import { Button, Field, Input } from "../../shared/widgets";
import { Modal } from "../../shared/widgets/Modal";
import { ProductPicker } from "../../products";
import { productLabel } from "../../products";
import { useProduct } from "../../products";
import type { Product } from "../../products";
import { purchaseApi } from "../queries";
import { batchOption, canSend, overStock, qtyDigits, stockedBatches, transferInput, type NewTransferLine } from "../transfers";
import type { Branch } from "../types";

export function NewTransferDialog({ others, onClose }: { others: Branch[]; onClose: () => void }) {
  const [branchId, setBranchId] = useState(others[0]?.id ?? "");
  const [note, setNote] = useState("");
  const [lines, setLines] = useState<NewTransferLine[]>([]);
  const [busy, setBusy] = useState(false);
  const add = (p: Product) =>
    setLines((ls) => (ls.some((l) => l.productId === p.id) ? ls : [...ls, { productId: p.id, baseUnit: p.baseUnit, label: productLabel(p), batchId: "", qty: "" }]));
  const change = (i: number, c: Partial<NewTransferLine>) => setLines((ls) => ls.map((l, j) => (j === i ? { ...l, ...c } : l)));

  const send = async () => {
    setBusy(true);
    try {
      await purchaseApi.createTransfer(transferInput(branchId, lines, note));
      showToast("Transfer sent. The stock has left this branch; the other branch confirms when it arrives.");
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
      wide
      onClose={onClose}
      title="New transfer"
      sub="Choose the branch, then the items and batches to send."
      footer={
        <>
          <span className="grow" />
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" busy={busy} disabled={!canSend(branchId, lines)} onClick={send}>
            Send transfer
          </Button>
        </>
      }
    >
      <div className="stack">
        <div className="form-grid">
          <Field label="Send to">
            {(fid) => (
              <select id={fid} className="input select" value={branchId} onChange={(e) => setBranchId(e.target.value)}>
                {others.map((b) => (
                  <option key={b.id} value={b.id}>
                    {b.name}
                  </option>
                ))}
              </select>
            )}
          </Field>
          <Field label="Note">{(fid) => <Input id={fid} placeholder="Optional, e.g. sent with Imran" value={note} onChange={(e) => setNote(e.target.value)} />}</Field>
        </div>
        <ProductPicker placeholder="Add an item by name, generic or barcode" onPick={add} />
        {lines.length === 0 ? (
          <p className="muted">No items yet.</p>
        ) : (
          lines.map((l, i) => (
            <TransferLineEditor key={l.productId} line={l} index={i} onChange={(c) => change(i, c)} onRemove={() => setLines(lines.filter((_, j) => j !== i))} />
          ))
        )}
      </div>
    </Modal>
  );
}

function TransferLineEditor({
  line,
  index,
  onChange,
  onRemove,
}: {
  line: NewTransferLine;
  index: number;
  onChange: (c: Partial<NewTransferLine>) => void;
  onRemove: () => void;
}) {
  const detail = useProduct(line.productId);
  const batches = stockedBatches(detail.data?.allBatches ?? []);
  const unit = (detail.data?.product.baseUnit ?? line.baseUnit).toLowerCase();
  const first = batches[0]?.id;
  useEffect(() => {
    if (line.batchId === "" && first) onChange({ batchId: first });
    // Only the first batch matters here; onChange is a new function each render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [line.batchId, first]);
  const batch = batches.find((b) => b.id === line.batchId);
  const over = overStock(line.qty, batch);
  return (
    <div className="transfer-line" aria-label={"Item " + (index + 1)}>
      <div>
        <div className="strong">{detail.data ? productLabel(detail.data.product) : line.label}</div>
        <div className="muted small">Counted in {pluralWord(unit)}</div>
      </div>
      <Field label="Batch">
        {(fid) => (
          <select id={fid} className="input select" disabled={batches.length === 0} value={line.batchId} onChange={(e) => onChange({ batchId: e.target.value })}>
            {batches.length === 0 ? (
              <option value="">No stock at this branch</option>
            ) : (
              batches.map((b) => (
                <option key={b.id} value={b.id}>
                  {batchOption(b, unit)}
                </option>
              ))
            )}
          </select>
        )}
      </Field>
      <Field label={`Qty (${pluralWord(unit)})`} error={over ?? undefined}>
        {(fid) => <Input id={fid} className="num" inputMode="numeric" invalid={!!over} value={line.qty} onChange={(e) => onChange({ qty: qtyDigits(e.target.value) })} />}
      </Field>
      <Button variant="ghost" onClick={onRemove}>
        <Trash2 size={15} aria-hidden />
        Remove
      </Button>
    </div>
  );
}
