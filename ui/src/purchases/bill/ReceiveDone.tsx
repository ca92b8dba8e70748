// The receiving screen's heading, and the panel shown once a bill is received.
import { PackageCheck } from "lucide-react";
import { formatDate, plural } from "../../shared/format";
import { go } from "../../shared/store";
import { Button, EmptyState } from "../../shared/widgets";
import { doneText } from "../receive";
import type { PurchaseDetail, Supplier } from "../types";

/** A bill just received. */
export interface Received {
  id: string;
  total: number;
  lines: number;
  invoiceNo: string;
}

export function ReceiveHeading({ order }: { order: PurchaseDetail | null }) {
  const crumb = order ? "Receive " + order.purchase.number : "Receive stock";
  return (
    <>
      <div className="crumbs">
        <button type="button" className="link-btn" onClick={() => go("purchases")}>
          Purchases
        </button>
        <span>›</span>
        <span>{crumb}</span>
      </div>
      <header>
        <h1>Receive stock</h1>
        <p className="muted">
          {order
            ? `${order.purchase.supplierName} · ${order.purchase.number} · ${plural(order.lines.length, "item")} ordered ${formatDate(order.purchase.orderDate)}`
            : "Enter the supplier bill. Stock, batches and the supplier balance update together."}
        </p>
      </header>
    </>
  );
}

export function ReceiveDone({
  done,
  supplier,
  paid,
  onView,
  onAnother,
}: {
  done: Received;
  supplier: Supplier | null;
  paid: boolean;
  onView: () => void;
  onAnother: () => void;
}) {
  const name = supplier?.name ?? "the supplier";
  return (
    <div className="panel">
      <EmptyState
        icon={<PackageCheck size={32} />}
        title={"Stock received from " + name}
        text={doneText(done.lines, done.invoiceNo, done.total, supplier?.termsDays ?? 0, paid)}
        action={
          <>
            <Button onClick={() => go("purchases")}>Back to purchases</Button>
            <Button onClick={onView}>View bill</Button>
            <Button variant="primary" onClick={onAnother}>
              Receive another bill
            </Button>
          </>
        }
      />
    </div>
  );
}
