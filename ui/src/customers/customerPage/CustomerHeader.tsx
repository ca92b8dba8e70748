// A customer's name, badges and the actions that start from them.
import { CircleExclamationPoint } from "lucide-react";
import { formatDate, initials } from "../../shared/format";
import { go, usePermissions } from "../../shared/store";
import { Avatar, Badge, Button } from "../../shared/widgets";
import { cartForCustomer } from "../page";
import type { Customer } from "../types";

export function CustomerHeader({ c, onEdit, onPay }: { c: Customer; onEdit: () => void; onPay: () => void }) {
  const can = usePermissions();
  return (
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
        <Button onClick={onEdit}>Edit</Button>
        <Button onClick={() => go("rx-edit", { customer: c.id })}>New prescription</Button>
        {c.balance > 0 && <Button onClick={onPay}>Receive payment</Button>}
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
