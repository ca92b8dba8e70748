// A supplier's drawer: contact, balance, bills and payments.
import { Truck } from "lucide-react";
import { formatDayMonth, formatMoney, formatMoneyShort, formatWhen } from "../../shared/format";
import { go, usePermissions } from "../../shared/store";
import { Button } from "../../shared/widgets";
import { Drawer } from "../../shared/widgets/Modal";
import { PurchaseStatusBadge } from "../display";
import { usePurchases, useSupplierAccount } from "../queries";
import { ledgerLabel, purchaseDate, purchaseRoute, supplierPurchases } from "../suppliers";
import type { Supplier } from "../types";

export function SupplierDrawer({
  supplier,
  onClose,
  onEdit,
  onPay,
}: {
  supplier: Supplier | null;
  onClose: () => void;
  onEdit: (s: Supplier) => void;
  onPay: (s: Supplier) => void;
}) {
  const can = usePermissions();
  const account = useSupplierAccount(supplier?.id ?? null);
  const bills = usePurchases("all", "", !!supplier, supplier?.id ?? null);
  if (!supplier) return <Drawer open={false} onClose={onClose} title="" />;
  const s = supplier;
  const ledger = account.data?.supplier.id === s.id ? account.data.ledger : [];
  const own = supplierPurchases(bills.data ?? [], s.id);
  const sub = (s.termsDays !== 0 ? `${s.termsDays}-day terms` : "Pays on delivery") + (s.phone ? " · " + s.phone : "");
  return (
    <Drawer
      open
      onClose={onClose}
      title={s.name}
      sub={sub}
      footer={
        <>
          {can("receive_purchases") && (
            <Button onClick={() => go("receive", { supplier: s.id })}>
              <Truck size={16} aria-hidden />
              Receive stock
            </Button>
          )}
          {can("suppliers") && <Button onClick={() => onEdit(s)}>Edit</Button>}
          <span className="grow" />
          {s.payable > 0 && can("suppliers") && (
            <Button variant="primary" onClick={() => onPay(s)}>
              Record payment
            </Button>
          )}
        </>
      }
    >
      <div className="facts">
        <div className="fact">
          <div className="fact-label">You owe</div>
          <div className="fact-value">{s.payable === 0 ? "Nothing" : formatMoney(s.payable)}</div>
        </div>
        <div className="fact">
          <div className="fact-label">Bought this year</div>
          <div className="fact-value">{formatMoneyShort(s.boughtYtd)}</div>
        </div>
      </div>
      <dl className="kv">
        <dt>Contact</dt>
        <dd>{s.contactPerson ?? "—"}</dd>
        <dt>Phone</dt>
        <dd className="mono selectable">{s.phone ?? "—"}</dd>
        <dt>Address</dt>
        <dd>{s.address ?? "—"}</dd>
        {s.notes && (
          <>
            <dt>Notes</dt>
            <dd>{s.notes}</dd>
          </>
        )}
      </dl>
      <section>
        <h3 className="panel-title">Account</h3>
        {ledger.length === 0 ? (
          <p className="muted">No bills or payments yet.</p>
        ) : (
          <table className="table ledger-table">
            <tbody>
              {ledger.slice(0, 30).map((e) => (
                <tr key={e.id}>
                  <td className="small muted nowrap">{formatWhen(e.createdAt)}</td>
                  <td>
                    <div>{ledgerLabel(e.kind)}</div>
                    {e.note && <div className="muted small">{e.note}</div>}
                  </td>
                  <td className={"num nowrap" + (e.amount < 0 ? " paid-out" : "")}>
                    {e.amount < 0 ? "− " + formatMoney(-e.amount) : formatMoney(e.amount)}
                  </td>
                  <td className="num nowrap">{formatMoney(e.balance)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
      {own.length > 0 && (
        <section>
          <h3 className="panel-title">Bills & orders</h3>
          <table className="table">
            <tbody>
              {own.map((p) => (
                <tr key={p.id} className="clickable" onClick={() => go(...purchaseRoute(p))}>
                  <td className="mono">{p.number}</td>
                  <td className="nowrap">{formatDayMonth(purchaseDate(p))}</td>
                  <td>
                    <PurchaseStatusBadge status={p.status} />
                  </td>
                  <td className="num nowrap">{formatMoney(p.total)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      )}
    </Drawer>
  );
}
