// A customer's purchases, prescriptions and account, one table per tab.
import { formatDate, formatMoney, formatWhen, plural } from "../../shared/format";
import { go } from "../../shared/store";
import { Badge, EmptyState } from "../../shared/widgets";
import type { Prescription } from "../../shared/prescription";
import { formatPaymentMethods, ledgerAmountText, ledgerLabel } from "../page";
import type { CustomerDetail, CustomerSaleRow } from "../types";
import { RxAction } from "./OverviewTab";

export function SalesTable({ rows }: { rows: CustomerSaleRow[] }) {
  if (rows.length === 0) return <EmptyState title="No purchases yet." />;
  return (
    <div className="panel panel-scroll">
      <table className="table">
        <thead>
          <tr>
            <th>Date</th>
            <th>Bill</th>
            <th className="num">Items</th>
            <th>Payment</th>
            <th className="num">Total</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((s) => (
            <tr key={s.id} className="clickable" onClick={() => go("sales", { open: s.id })}>
              <td>{formatWhen(s.createdAt)}</td>
              <td className="mono">{s.invoiceNo}</td>
              <td className="num">{s.items}</td>
              <td>{formatPaymentMethods(s.methods)}</td>
              <td className="num">{formatMoney(s.total)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function customerRxStatus(rx: Prescription) {
  if (rx.refillDue) return <Badge kind="warn">Refill due</Badge>;
  if (rx.status === "active") return <Badge kind={rx.dispensed > 0 ? "ok" : "info"}>{rx.dispensed > 0 ? `Dispensed ${rx.dispensed}×` : "Not dispensed"}</Badge>;
  return <Badge>Completed</Badge>;
}

export function RxTable({ rows, canSell }: { rows: Prescription[]; canSell: boolean }) {
  if (rows.length === 0) return <EmptyState title="No prescriptions on file." />;
  return (
    <div className="panel panel-scroll">
      <table className="table">
        <thead>
          <tr>
            <th>Prescription</th>
            <th>Doctor</th>
            <th>Medicines</th>
            <th>Status</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {rows.map((rx) => (
            <tr key={rx.id}>
              <td>
                <button type="button" className="link-btn strong mono" onClick={() => go("rx-edit", { id: rx.id })}>
                  {rx.number}
                </button>
                <div className="muted small">{formatDate(rx.dateWritten)}</div>
              </td>
              <td>
                <div>{rx.doctorName ?? "—"}</div>
                {rx.doctorSpecialty && <div className="muted small">{rx.doctorSpecialty}</div>}
              </td>
              <td>
                {rx.lines.map((l) => (
                  <div key={l.id} className="small">
                    {l.name} <span className="muted">{`${l.frequency} · ${plural(l.days, "day")}`}</span>
                  </div>
                ))}
              </td>
              <td>{customerRxStatus(rx)}</td>
              <td className="num">{rx.status === "active" && canSell ? <RxAction rx={rx} canSell={canSell} /> : null}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function LedgerTable({ data }: { data: CustomerDetail }) {
  if (data.ledger.length === 0) return <EmptyState title="No credit sales or payments yet." />;
  return (
    <div className="panel panel-scroll">
      <table className="table">
        <thead>
          <tr>
            <th>Date</th>
            <th>Entry</th>
            <th className="num">Amount</th>
            <th className="num">Balance</th>
          </tr>
        </thead>
        <tbody>
          {data.ledger.map((e) => (
            <tr key={e.id}>
              <td>{formatWhen(e.createdAt)}</td>
              <td>
                <div>{ledgerLabel(e.kind)}</div>
                {e.note && <div className="muted small">{e.note}</div>}
              </td>
              <td className={"num" + (e.amount < 0 ? " money-in" : "")}>{ledgerAmountText(e.amount)}</td>
              <td className="num">{formatMoney(e.balance)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
