// A received or cancelled purchase, read-only.
import { formatDate, formatMoney, plural } from "../../shared/format";
import { go, usePermissions } from "../../shared/store";
import { Button, Callout } from "../../shared/widgets";
import { PurchaseStatusBadge } from "../display";
import { unitsReceived } from "../receive";
import type { PurchaseDetail } from "../types";

export function ReceivedPurchaseView({ detail }: { detail: PurchaseDetail }) {
  const can = usePermissions();
  const money = can("view_profit") || can("suppliers");
  const p = detail.purchase;
  return (
    <div className="page editor">
      <div className="crumbs">
        <button type="button" className="link-btn" onClick={() => go("purchases")}>
          Purchases
        </button>
        <span>›</span>
        <span>{p.number}</span>
      </div>
      <header className="row-between">
        <div>
          <h1>
            {p.number} · {p.supplierName}
          </h1>
          <div className="row wrap muted">
            <PurchaseStatusBadge status={p.status} />
            <span>
              {p.supplierInvoiceNo ? `Supplier invoice ${p.supplierInvoiceNo} · ` : ""}
              {formatDate(p.invoiceDate ?? p.receivedAt)} · {unitsReceived(detail.lines)}
            </span>
          </div>
        </div>
        <div className="toolbar">
          <Button onClick={() => go("suppliers", { open: p.supplierId })}>Supplier</Button>
          <Button disabled title="Printing purchase bills arrives with A4 printing">
            Print
          </Button>
        </div>
      </header>
      <div className="panel panel-scroll">
        <table className="table">
          <thead>
            <tr>
              <th>Product</th>
              <th>Batch</th>
              <th>Expiry</th>
              <th>Received</th>
              <th>Bonus</th>
              {money && <th className="num">Cost / unit</th>}
              {money && <th className="num">Total</th>}
            </tr>
          </thead>
          <tbody>
            {detail.lines.map((l) => (
              <tr key={l.id} className="clickable" onClick={() => go("product", { id: l.productId })}>
                <td>{l.productName}</td>
                <td className="mono">{l.batchNo ?? "—"}</td>
                <td>{formatDate(l.expDate)}</td>
                <td>
                  {plural(l.qtyReceived, l.unitName.toLowerCase())}
                </td>
                <td>{l.bonusQty === 0 ? "—" : l.bonusQty}</td>
                {money && <td className="num">{formatMoney(l.unitCost)}</td>}
                {money && <td className="num">{formatMoney(l.total)}</td>}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {money && (
        <div className="panel purchase-totals">
          <span className="muted">Subtotal</span>
          <span className="num">{formatMoney(detail.subtotal)}</span>
          <span className="muted">Discount</span>
          <span className="num">− {formatMoney(detail.discount)}</span>
          <span className="strong">Bill total</span>
          <span className="num bill-total">{formatMoney(p.total)}</span>
        </div>
      )}
      {p.status === "cancelled" && <Callout kind="warn">This order was cancelled.</Callout>}
    </div>
  );
}
