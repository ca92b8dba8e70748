// One transfer in a drawer, with receiving and cancelling it.
import { useState } from "react";
import { showError } from "../../shared/errors";
import { formatMonth, formatWhen, plural } from "../../shared/format";
import { invalidateAll } from "../../shared/queryClient";
import { showToast, usePermissions } from "../../shared/store";
import { Button, Callout } from "../../shared/widgets";
import { LoadState } from "../../shared/widgets/LoadState";
import { Drawer, Modal } from "../../shared/widgets/Modal";
import { purchaseApi, useTransfer } from "../queries";
import { statusLabel } from "../transfers";

export function TransferDrawer({ id, onClose }: { id: string | null; onClose: () => void }) {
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
        <LoadState failed={t.isError && !d} error={t.error} data={d} rows={4}>
          {(d) => (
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
        </LoadState>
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
