// A customer's overview: recent buys, usual products, prescriptions and notes.
import { showError } from "../../shared/errors";
import { formatMoney, formatWhen, plural } from "../../shared/format";
import { go } from "../../shared/store";
import { Badge, Button } from "../../shared/widgets";
import { dispensePrescription } from "../../shared/slots";
import type { Prescription } from "../../shared/prescription";
import { addUsualProduct, formatPaymentMethods, recentItemLine } from "../page";
import type { CustomerDetail } from "../types";

export function RxAction({ rx, canSell }: { rx: Prescription; canSell: boolean }) {
  if (rx.status === "active" && canSell) {
    return (
      <Button
        size="sm"
        variant={rx.refillDue ? "primary" : "default"}
        onClick={(e) => {
          e.stopPropagation();
          void dispensePrescription(rx.id);
        }}
      >
        {rx.dispensed > 0 ? "Refill" : "Dispense"}
      </Button>
    );
  }
  return <Badge>{rx.status === "completed" ? "Completed" : rx.status}</Badge>;
}

const medicinesLine = (rx: Prescription) => rx.lines.map((l) => `${l.name} ${l.frequency}`).join(" · ");

export function OverviewTab({
  data,
  prescriptions,
  canSell,
  onAllRx,
  onEdit,
}: {
  data: CustomerDetail;
  prescriptions: Prescription[];
  canSell: boolean;
  onAllRx: () => void;
  onEdit: () => void;
}) {
  const c = data.customer;
  const add = async (productId: string) => {
    try {
      await addUsualProduct(c, productId);
      go("pos");
    } catch (err) {
      showError(err);
    }
  };
  return (
    <div className="two-col">
      <div className="stack">
        <section className="panel">
          <div className="panel-head">
            <h2 className="panel-title">Usual products</h2>
            <span className="muted small">One click adds to a sale</span>
          </div>
          {data.recentItems.length === 0 ? (
            <p className="muted">Products this customer buys will show here.</p>
          ) : (
            <ul className="cust-list">
              {data.recentItems.map((item) => (
                <li key={item.productId}>
                  <div className="grow">
                    <div className="strong">{item.name}</div>
                    <div className="muted small">{recentItemLine(item)}</div>
                  </div>
                  {canSell && (
                    <Button size="sm" onClick={() => void add(item.productId)}>
                      Add
                    </Button>
                  )}
                </li>
              ))}
            </ul>
          )}
        </section>
        <section className="panel">
          <div className="panel-head">
            <h2 className="panel-title">Recent purchases</h2>
          </div>
          {data.sales.length === 0 ? (
            <p className="muted">No purchases yet.</p>
          ) : (
            <ul className="cust-list">
              {data.sales.slice(0, 6).map((s) => (
                <li key={s.id} className="clickable" onClick={() => go("sales", { open: s.id })}>
                  <span className="muted small">{formatWhen(s.createdAt)}</span>
                  <span className="mono grow">{s.invoiceNo}</span>
                  <span className="muted small hide-860">{plural(s.items, "item")}</span>
                  <Badge>{formatPaymentMethods(s.methods)}</Badge>
                  <span className="num">{formatMoney(s.total)}</span>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
      <div className="stack">
        <section className="panel">
          <div className="panel-head">
            <h2 className="panel-title">Prescriptions</h2>
            <Button size="sm" variant="ghost" onClick={onAllRx}>
              All
            </Button>
          </div>
          {prescriptions.length === 0 ? (
            <p className="muted">No prescriptions on file.</p>
          ) : (
            <ul className="cust-list">
              {prescriptions.slice(0, 3).map((rx) => (
                <li key={rx.id}>
                  <div className="grow">
                    <div className="strong">{rx.number + (rx.doctorName ? ` · ${rx.doctorName}` : "")}</div>
                    <div className="muted small">{medicinesLine(rx)}</div>
                  </div>
                  <RxAction rx={rx} canSell={canSell} />
                </li>
              ))}
            </ul>
          )}
        </section>
        <section className="panel">
          <div className="panel-head">
            <h2 className="panel-title">Notes</h2>
            <Button size="sm" variant="ghost" onClick={onEdit}>
              Edit
            </Button>
          </div>
          {c.notes ? <p className="notes-text">{c.notes}</p> : <p className="muted">No notes yet.</p>}
        </section>
      </div>
    </div>
  );
}
