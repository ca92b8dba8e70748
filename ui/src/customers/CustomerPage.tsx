// One customer: who they are, what they owe, buy and have on prescription,
// and the actions that start from them.
import { useState } from "react";
import { ChevronRight, CircleExclamationPoint } from "lucide-react";
import { showError } from "../shared/errors";
import { formatDate, formatMoney, formatMoneyShort, formatWhen, initials, plural } from "../shared/format";
import { go, usePermissions } from "../shared/store";
import { Avatar, Badge, Button, EmptyState, LoadError, Skeleton, Tabs } from "../shared/widgets";
import { dispensePrescription } from "../shared/slots";
import type { Prescription } from "../shared/prescription";
import { CustomerEditor } from "./CustomerEditor";
import { CustomerPaymentDialog } from "./CustomerPaymentDialog";
import { addUsualProduct, cartForCustomer, formatPaymentMethods, ledgerAmountText, ledgerLabel, owesText, recentItemLine } from "./page";
import { useCustomerDetail, useCustomerPrescriptions } from "./queries";
import type { Customer, CustomerDetail, CustomerSaleRow } from "./types";
import "../products/products.css";
import "./customers.css";

type Tab = "overview" | "purchases" | "rx" | "ledger";

export function CustomerPage({ id }: { id: string }) {
  const can = usePermissions();
  const detail = useCustomerDetail(id);
  const rxList = useCustomerPrescriptions(id);
  const [tab, setTab] = useState<Tab>("overview");
  const [editing, setEditing] = useState(false);
  const [paying, setPaying] = useState(false);

  if (detail.isError && !detail.data) {
    return (
      <div className="page">
        <LoadError error={detail.error} retry={() => detail.refetch()} />
      </div>
    );
  }
  if (!detail.data) {
    return (
      <div className="page">
        <Skeleton rows={8} />
      </div>
    );
  }
  const data = detail.data;
  const c = data.customer;
  const prescriptions = rxList.data ?? [];
  const owes = owesText(c.balance);

  return (
    <div className="page cust-page">
      <nav className="crumbs" aria-label="Breadcrumb">
        <button type="button" className="link-btn" onClick={() => go("customers")}>
          Customers
        </button>
        <ChevronRight size={14} aria-hidden />
        <span>{c.name}</span>
      </nav>
      <header className="row-between wrap">
        <div className="cust-head">
          <Avatar text={initials(c.name)} size="lg" />
          <div className="stack tight">
            <h1>{c.name}</h1>
            <span className="muted">
              {c.phone ?? "No phone"} · customer since {formatDate(c.createdAt)}
            </span>
            <CustomerBadges c={c} />
          </div>
        </div>
        <div className="toolbar">
          <Button onClick={() => setEditing(true)}>Edit</Button>
          <Button onClick={() => go("rx-edit", { customer: c.id })}>New prescription</Button>
          {c.balance > 0 && <Button onClick={() => setPaying(true)}>Receive payment</Button>}
          {can("sell") && (
            <Button
              variant="primary"
              onClick={() => {
                cartForCustomer(c);
                go("pos");
              }}
            >
              Start sale
            </Button>
          )}
        </div>
      </header>
      <div className="facts">
        <div className="fact">
          <div className="fact-label">Owes</div>
          <div className={"fact-value" + (owes.danger ? " text-danger" : "")}>{owes.text}</div>
        </div>
        <div className="fact">
          <div className="fact-label">Visits</div>
          <div className="fact-value">{c.visits}</div>
        </div>
        <div className="fact">
          <div className="fact-label">Spent in total</div>
          <div className="fact-value">{formatMoneyShort(c.lifetime)}</div>
        </div>
        <div className="fact">
          <div className="fact-label">Last visit</div>
          <div className="fact-value">{c.lastVisit ? formatDate(c.lastVisit) : "Never"}</div>
        </div>
      </div>
      <Tabs
        value={tab}
        onChange={setTab}
        tabs={[
          ["overview", "Overview"],
          ["purchases", "Purchases", data.sales.length],
          ["rx", "Prescriptions", prescriptions.length],
          ["ledger", "Account", data.ledger.length],
        ]}
      />
      {tab === "overview" && <Overview data={data} prescriptions={prescriptions} canSell={can("sell")} onAllRx={() => setTab("rx")} onEdit={() => setEditing(true)} />}
      {tab === "purchases" && <SalesTable rows={data.sales} />}
      {tab === "rx" && <RxTable rows={prescriptions} canSell={can("sell")} />}
      {tab === "ledger" && <LedgerTable data={data} />}
      <CustomerEditor customer={editing ? c : null} onClose={() => setEditing(false)} />
      <CustomerPaymentDialog customer={paying ? c : null} onClose={() => setPaying(false)} />
    </div>
  );
}

function CustomerBadges({ c }: { c: Customer }) {
  return (
    <span className="cust-badges">
      {c.allergies && (
        <Badge kind="danger">
          <CircleExclamationPoint size={12} aria-hidden /> Allergy: {c.allergies}
        </Badge>
      )}
      {c.creditAllowed && <Badge kind="info">Credit account</Badge>}
      {c.priceTier === "wholesale" && <Badge kind="accent">Wholesale prices</Badge>}
      {c.refillDue && <Badge kind="warn">Refill due</Badge>}
      {c.tags.map((t, i) => (
        <Badge key={i + t}>{t}</Badge>
      ))}
    </span>
  );
}

function RxAction({ rx, canSell }: { rx: Prescription; canSell: boolean }) {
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

function Overview({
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

function SalesTable({ rows }: { rows: CustomerSaleRow[] }) {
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

function RxTable({ rows, canSell }: { rows: Prescription[]; canSell: boolean }) {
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

function LedgerTable({ data }: { data: CustomerDetail }) {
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
