// Transfers between branches: the list (read again every 20 s), sending a new one, receiving and cancelling.
import { useEffect, useState } from "react";
import { ArrowDownLeft, ArrowLeftRight, ArrowUpRight, Plus, Trash2 } from "lucide-react";
import { showError } from "../shared/errors";
import { formatMoney, formatMonth, formatWhen, plural, pluralWord } from "../shared/format";
import { invalidateAll } from "../shared/queryClient";
import { showToast, usePermissions } from "../shared/store";
import { Badge, Button, Callout, EmptyState, Field, Input, LoadError, Skeleton } from "../shared/widgets";
import { Drawer, Modal } from "../shared/widgets/Modal";
import { ProductPicker } from "../products";
import { productLabel } from "../products";
import { useProduct } from "../products";
import { StockTabs } from "../products";
import type { Product } from "../products";
import { purchaseApi, useBranches, useTransfer, useTransfers } from "./queries";
import {
  batchOption,
  branchSides,
  canSend,
  headerText,
  incomingCount,
  incomingText,
  overStock,
  qtyDigits,
  statusLabel,
  stockedBatches,
  transferBadge,
  transferInput,
  type NewTransferLine,
} from "./transfers";
import type { Branch } from "./types";
import "../products/products.css";
import "./purchases.css";

export function TransfersScreen() {
  const can = usePermissions();
  const list = useTransfers();
  const branches = useBranches();
  const [openId, setOpenId] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const { here, others } = branchSides(branches.data ?? []);
  const rows = list.data;
  const incoming = incomingCount(rows ?? []);
  const profit = can("view_profit");
  const onlyOne = !!branches.data && others.length === 0;

  const newButton = (
    <Button variant="primary" disabled={others.length === 0} onClick={() => setSending(true)}>
      <Plus size={16} aria-hidden />
      New transfer
    </Button>
  );

  return (
    <div className="page">
      <header className="row-between">
        <div>
          <h1>Transfers</h1>
          <p className="muted">{headerText(here)}</p>
        </div>
        {can("transfer_stock") && (
          <div className="toolbar">
            {others.length === 0 ? (
              <span className="disabled-tip" title="Add another branch first">
                {newButton}
              </span>
            ) : (
              newButton
            )}
          </div>
        )}
      </header>
      <StockTabs current="transfers" />
      {incoming > 0 && (
        <Callout kind="info" icon={<ArrowDownLeft size={18} />}>
          {incomingText(incoming)}
        </Callout>
      )}
      {onlyOne && (
        <Callout>
          Only one branch so far. To open another branch, install Tillane on a computer there and choose “Join an existing shop” with the owner’s email. The
          branch then appears here.
        </Callout>
      )}
      <div className="panel panel-scroll">
        {list.isError && !rows ? (
          <div className="pad">
            <LoadError error={list.error} retry={() => list.refetch()} />
          </div>
        ) : !rows ? (
          <div className="pad">
            <Skeleton rows={6} />
          </div>
        ) : rows.length === 0 ? (
          <EmptyState icon={<ArrowLeftRight size={32} />} title="No transfers yet" text="Send stock to another branch with New transfer." />
        ) : (
          <table className="table">
            <thead>
              <tr>
                <th>Transfer</th>
                <th>From → To</th>
                <th className="num">Items</th>
                <th>Status</th>
                {profit && <th className="num hide-860">Value at cost</th>}
                <th className="hide-1040">Sent</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((t) => {
                const b = transferBadge(t);
                return (
                  <tr key={t.id} className="clickable" onClick={() => setOpenId(t.id)}>
                    <td className="mono nowrap">
                      {t.direction === "in" ? <ArrowDownLeft size={14} aria-label="In" /> : <ArrowUpRight size={14} aria-label="Out" />} {t.number}
                    </td>
                    <td>
                      {t.fromBranch} → {t.toBranch}
                    </td>
                    <td className="num">{t.items}</td>
                    <td>
                      <Badge kind={b.kind ?? undefined}>{b.label}</Badge>
                    </td>
                    {profit && <td className="num hide-860">{formatMoney(Math.round(t.value ?? 0))}</td>}
                    <td className="hide-1040">
                      {formatWhen(t.createdAt)}
                      {t.createdBy ? " · " + t.createdBy : ""}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
      </div>
      <TransferDrawer id={openId} onClose={() => setOpenId(null)} />
      {sending && <NewTransferDialog others={others} onClose={() => setSending(false)} />}
    </div>
  );
}

function NewTransferDialog({ others, onClose }: { others: Branch[]; onClose: () => void }) {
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

function TransferDrawer({ id, onClose }: { id: string | null; onClose: () => void }) {
  const can = usePermissions();
  const t = useTransfer(id);
  const [busy, setBusy] = useState<"" | "receive" | "cancel">("");
  const [asking, setAsking] = useState(false);
  const d = t.data && t.data.id === id ? t.data : undefined;

  const act = async (kind: "receive" | "cancel") => {
    if (!id) return;
    setAsking(false);
    setBusy(kind);
    try {
      if (kind === "receive") {
        await purchaseApi.receiveTransfer(id);
        showToast("Received. The stock is now in this branch.");
      } else {
        await purchaseApi.cancelTransfer(id);
        showToast("Transfer cancelled. The stock is back in this branch.");
      }
      void invalidateAll();
      onClose();
    } catch (e) {
      showError(e);
    } finally {
      setBusy("");
    }
  };

  const footer =
    d && can("transfer_stock") && d.status === "in_transit" ? (
      d.direction === "out" ? (
        <Button variant="danger" busy={busy === "cancel"} onClick={() => setAsking(true)}>
          Cancel transfer
        </Button>
      ) : (
        <>
          <span className="grow" />
          <Button variant="primary" busy={busy === "receive"} onClick={() => act("receive")}>
            Received
          </Button>
        </>
      )
    ) : undefined;

  return (
    <>
      <Drawer
        open={!!id}
        onClose={onClose}
        title={d ? "Transfer " + d.number : "Transfer"}
        sub={d ? `${d.fromBranch} → ${d.toBranch} · ${statusLabel(d.status).label}` : undefined}
        footer={footer}
      >
        {t.isError && !d ? (
          <LoadError error={t.error} />
        ) : !d ? (
          <Skeleton rows={4} />
        ) : (
          <>
            <ul className="plain-list">
              {d.lines.map((l) => (
                <li key={l.batchId}>
                  <div>
                    <div className="strong">{l.productName}</div>
                    <div className="muted small">
                      Batch {l.batchNo ?? "—"}
                      {l.expDate ? " · exp " + formatMonth(l.expDate) : ""}
                    </div>
                  </div>
                  <span className="nowrap">
                    {plural(l.qtyBase, (l.baseUnit ?? "unit").toLowerCase())}
                  </span>
                </li>
              ))}
            </ul>
            <p className="muted small">
              Sent {formatWhen(d.createdAt)}
              {d.createdBy ? " by " + d.createdBy : ""}
              {d.receivedAt ? " · received " + formatWhen(d.receivedAt) + (d.receivedBy ? " by " + d.receivedBy : "") : ""}
              {d.note ? " · " + d.note : ""}
            </p>
            {d.direction === "in" && d.status === "in_transit" && (
              <Callout>Check the items against this list, then press Received. The stock is added to this branch with your name.</Callout>
            )}
          </>
        )}
      </Drawer>
      <Modal
        open={asking}
        onClose={() => setAsking(false)}
        title="Cancel this transfer?"
        sub="The stock goes back into this branch's batches."
        footer={
          <>
            <span className="grow" />
            <Button onClick={() => setAsking(false)}>Keep transfer</Button>
            <Button variant="danger-solid" onClick={() => act("cancel")}>
              Cancel transfer
            </Button>
          </>
        }
      />
    </>
  );
}
