// The right-hand column of the sell screen: customer, prescription, totals
// and the pay button.
import { FileText, UserRound } from "lucide-react";
import { productLabel } from "../products";
import { formatMoney, initials, plural } from "../shared/format";
import { go } from "../shared/store";
import { Avatar, Badge, Button, Kbd } from "../shared/widgets";
import type { BillTotals } from "./totals";
import type { Cart } from "../shared/cart/types";

export function BillPanel({
  cart,
  totals,
  onCustomer,
  onRemoveCustomer,
  onAttachRx,
  onDetachRx,
  onDiscount,
  onPay,
  onHold,
  onReturn,
  onReprint,
}: {
  cart: Cart;
  totals: BillTotals;
  onCustomer: () => void;
  onRemoveCustomer: () => void;
  onAttachRx: () => void;
  onDetachRx: () => void;
  onDiscount: () => void;
  onPay: () => void;
  onHold: () => void;
  onReturn: () => void;
  onReprint: () => void;
}) {
  const c = cart.customer;
  const rxLines = cart.lines.filter((l) => l.product.rxRequired);
  const attached = !!cart.rx || !!cart.rxNote;
  const empty = cart.lines.length === 0;
  const bd = cart.billDiscount;
  return (
    <aside className="bill">
      {c ? (
        <div className="panel cust-card" role="group" aria-label="Customer">
          <button type="button" className="cust-main" onClick={onCustomer}>
            <Avatar text={initials(c.name)} />
            <span className="cust-texts">
              <strong>{c.name}</strong>
              <span className="muted small">
                {c.phone ?? ""}
                {(c.balance ?? 0) > 0 ? ` · owes ${formatMoney(c.balance)}` : ""}
              </span>
            </span>
          </button>
          <div className="row wrap">
            {c.allergies && <Badge kind="danger">Allergy: {c.allergies}</Badge>}
            {(c.tags ?? []).map((t) => (
              <Badge key={t}>{t}</Badge>
            ))}
          </div>
          <div className="row">
            <Button size="sm" onClick={() => go("customer", { id: c.id })}>
              Profile
            </Button>
            <Button size="sm" variant="ghost" onClick={onRemoveCustomer}>
              Remove
            </Button>
          </div>
        </div>
      ) : (
        <button type="button" className="panel cust-card cust-walkin" onClick={onCustomer}>
          <span className="avatar">
            <UserRound size={16} />
          </span>
          <span className="cust-texts">
            <strong>Walk-in customer</strong>
            <span className="muted small">Add a customer for credit, refills or history</span>
          </span>
          <Kbd>F3</Kbd>
        </button>
      )}

      {(rxLines.length > 0 || attached) && (
        <div className="panel rx-panel">
          <div className="row">
            <FileText size={16} aria-hidden />
            <strong className="grow">Prescription</strong>
            {attached ? <Badge kind="ok">Attached</Badge> : <Badge kind="warn">Needed</Badge>}
          </div>
          {cart.rx ? (
            <div className="row">
              <span className="grow">
                {cart.rx.number}
                {cart.rx.doctorName ? ` · ${cart.rx.doctorName}` : ""}
              </span>
              <button type="button" className="link-btn" onClick={onDetachRx}>
                Detach
              </button>
            </div>
          ) : cart.rxNote ? (
            <div className="muted small">{cart.rxNote}</div>
          ) : (
            <>
              <div className="small">
                {rxLines.map((l) => productLabel(l.product)).join(", ")}
                {rxLines.length > 1 ? " need a prescription." : " needs a prescription."}
              </div>
              <div className="row">
                <Button size="sm" onClick={onAttachRx}>
                  Attach
                </Button>
                <span className="muted small">or confirm at payment</span>
              </div>
            </>
          )}
        </div>
      )}

      <div className="panel totals">
        <div className="tot-row">
          <span className="muted">Items</span>
          <span>
            {plural(cart.lines.length, "line")} · {plural(totals.units, "unit")}
          </span>
        </div>
        <div className="tot-row">
          <span className="muted">Subtotal</span>
          <span className="num">{formatMoney(totals.sub)}</span>
        </div>
        <div className="tot-row">
          <button type="button" className="link-btn" onClick={onDiscount}>
            {totals.disc > 0 ? `Discount${bd?.kind === "pct" && bd.value > 0 ? ` (${bd.value}%)` : ""}` : "Add discount"}
          </button>
          <span className="num">{totals.disc > 0 ? `− ${formatMoney(totals.disc)}` : "—"}</span>
        </div>
        {totals.rounding !== 0 && (
          <div className="tot-row">
            <span className="muted">Rounding</span>
            <span className="num">
              {totals.rounding > 0 ? "+ Rs " : "− Rs "}
              {(Math.abs(totals.rounding) / 100).toFixed(2)}
            </span>
          </div>
        )}
        <div className="tot-row tot-total">
          <span>Total</span>
          <span className="num">{formatMoney(totals.total)}</span>
        </div>
        <Button variant="primary" size="lg" className="pay-btn" disabled={empty} onClick={onPay}>
          Pay {formatMoney(totals.total)} <Kbd>F5</Kbd>
        </Button>
        <div className="bill-actions">
          <Button size="sm" disabled={empty} onClick={onHold}>
            Hold <Kbd>F4</Kbd>
          </Button>
          <Button size="sm" onClick={onDiscount}>
            Discount <Kbd>F6</Kbd>
          </Button>
          <Button size="sm" onClick={onReturn}>
            Return <Kbd>F7</Kbd>
          </Button>
          <Button size="sm" onClick={onReprint}>
            Reprint <Kbd>F8</Kbd>
          </Button>
        </div>
      </div>
    </aside>
  );
}
