// Finds a bill by its number, lets the cashier pick what comes back and sends
// the return. Opened from the sell screen and from a bill in sales history.
import { useQuery } from "@tanstack/react-query";
import { Receipt, Snowflake, Undo2 } from "lucide-react";
import { useEffect, useState } from "react";
import { showError } from "../shared/errors";
import { formatCount, formatDate, formatMoney, pluralWord } from "../shared/format";
import { useDebounced } from "../shared/hooks";
import { invalidateAll } from "../shared/queryClient";
import { showToast } from "../shared/store";
import { Badge, Button, Callout, EmptyState, Field, Segmented } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { withApproval } from "../team";
import { RETURN_REASONS, billAgeDays, qtyChars, refundHow, returnItemSub, returnRow, type RefundMethod } from "./bill";
import { billKeys, salesCommands } from "./queries";
import "./sales.css";

export interface ReturnDialogProps {
  open: boolean;
  onClose: () => void;
  /** Starting text of the bill field: an invoice number or a bill id. */
  invoice?: string;
}

export function ReturnDialog({ open, onClose, invoice }: ReturnDialogProps) {
  const [text, setText] = useState(invoice ?? "");
  const [qty, setQty] = useState<Record<string, string>>({});
  const [reason, setReason] = useState(RETURN_REASONS[0]);
  const [method, setMethod] = useState<RefundMethod>("cash");
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!open) return;
    setText((invoice ?? "").toUpperCase());
    setQty({});
  }, [open, invoice]);

  const q = useDebounced(text.trim(), 250);
  const lookup = useQuery({
    queryKey: billKeys.sale(q),
    queryFn: () => salesCommands.sale(q),
    enabled: open && q.length >= 3,
    retry: false,
  });
  const bill = q.length >= 3 ? lookup.data : undefined;
  const rows = bill ? bill.lines.map((l) => ({ line: l, ...returnRow(l, qty[l.id] ?? "") })) : [];
  const sum = rows.reduce((a, r) => a + r.amount, 0);
  const anyQty = rows.some((r) => r.quantity > 0);

  const refund = async () => {
    if (!bill) return;
    setBusy(true);
    try {
      const input = (approval: unknown) => ({
        saleId: bill.id,
        lines: rows.filter((r) => r.quantity > 0).map((r) => ({ saleLineId: r.line.id, qtyBase: r.quantity })),
        reason,
        refundMethod: method,
        approval,
      });
      const res = await withApproval("refund", (approval) => salesCommands.createReturn(input(approval)));
      if (!res) return;
      showToast(`Refund ${res.returnNo}: ${formatMoney(res.total)} ${refundHow(method)}. Stock is back in its batches.`);
      void invalidateAll();
      onClose();
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };

  const methods: [RefundMethod, string][] = [
    ["cash", "Cash"],
    ["original", "Original payment"],
  ];
  if (bill?.customerId) methods.push(["credit", "Customer account"]);
  const age = bill ? billAgeDays(bill.createdAt) : 0;

  return (
    <Modal
      open={open}
      onClose={onClose}
      wide
      title="Return items"
      sub="Scan the receipt barcode or type the bill number"
      footer={
        <>
          <span className="grow" />
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" busy={busy} disabled={!bill || (sum === 0 && !anyQty)} onClick={refund}>
            <Undo2 size={16} aria-hidden />
            {sum !== 0 ? "Refund " + formatMoney(sum) : "Refund"}
          </Button>
        </>
      }
    >
      <div className="stack">
        <div className="icon-input">
          <Receipt size={16} aria-hidden />
          <input
            className="input mono"
            autoFocus
            autoComplete="off"
            aria-label="Bill number"
            placeholder="e.g. G1-00042"
            value={text}
            onChange={(e) => setText(e.target.value.toUpperCase())}
          />
        </div>
        {!bill ? (
          q.length >= 3 && lookup.isError ? (
            <EmptyState title={`No bill ${q}`} text="Check the number printed on the receipt." />
          ) : (
            <div className="empty">
              <p>Returns are linked to the original bill so the right batch, price and customer balance are restored.</p>
            </div>
          )
        ) : (
          <>
            <div className="panel ret-bill row-between">
              <div>
                <div className="strong">
                  {bill.invoiceNo} · {formatDate(bill.createdAt)}
                </div>
                <div className="muted small">
                  {bill.customerName ?? "Walk-in"} · {formatMoney(bill.total)} · {bill.payments.map((p) => p.method).join(" + ")}
                  {bill.returnsTotal !== 0 && ` · ${formatMoney(bill.returnsTotal)} already refunded`}
                </div>
              </div>
              {age <= 7 ? <Badge kind="ok">Within 7 days</Badge> : <Badge kind="warn">{age} days old</Badge>}
            </div>
            <div className="ret-scroll">
              <table className="table ret-table">
                <thead>
                  <tr>
                    <th>Item</th>
                    <th>Batch</th>
                    <th className="num">Sold</th>
                    <th>Return</th>
                    <th className="num">Refund</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map(({ line: l, sold, left, quantity, amount }) => (
                    <tr key={l.id}>
                      <td>
                        <div className="strong">{l.strength ? `${l.name} ${l.strength}` : l.name}</div>
                        <div className="muted small">
                          {returnItemSub(l)}
                          {l.coldChain && (
                            <>
                              {" · "}
                              <Snowflake size={12} aria-hidden /> fridge item
                            </>
                          )}
                        </div>
                      </td>
                      <td className="mono small">{l.batches.map((b) => b.batchNo).join(", ")}</td>
                      <td className="num">{formatCount(sold)}</td>
                      <td>
                        {left > 0 ? (
                          <div className="ret-qty">
                            <input
                              className="input num"
                              inputMode="numeric"
                              placeholder="0"
                              aria-label={`Return quantity for ${l.name}`}
                              value={qty[l.id] ?? ""}
                              onChange={(e) => setQty((cur) => ({ ...cur, [l.id]: qtyChars(e.target.value) }))}
                            />
                            <button type="button" className="link-btn small" onClick={() => setQty((cur) => ({ ...cur, [l.id]: String(left) }))}>
                              All {formatCount(left)}
                            </button>
                          </div>
                        ) : (
                          <span className="muted">Fully returned</span>
                        )}
                        <div className="muted small">{pluralWord(l.baseUnit.toLowerCase())}</div>
                      </td>
                      <td className="num">{quantity > 0 ? formatMoney(amount) : "—"}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
            <div className="form-grid">
              <Field label="Reason">
                {(id) => (
                  <select id={id} className="input select" value={reason} onChange={(e) => setReason(e.target.value)}>
                    {RETURN_REASONS.map((r) => (
                      <option key={r}>{r}</option>
                    ))}
                  </select>
                )}
              </Field>
              <Field label="Refund to">{() => <Segmented<RefundMethod> label="Refund to" value={method} options={methods} onChange={setMethod} />}</Field>
            </div>
            <Callout kind="info">Returned stock goes back to the batch it was sold from. Every refund is recorded in the audit log.</Callout>
          </>
        )}
      </div>
    </Modal>
  );
}
