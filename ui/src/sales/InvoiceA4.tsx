// A full-page invoice of a stored bill, for any printer or a saved PDF.
import { formatDate, formatMoney, formatMonth, formatTime, plural } from "../shared/format";
import { productLabel } from "../products";
import { useSettingsMap } from "./sellQueries";
import { methodName, type SaleDetail, type SaleLine } from "./bill";

export function invoiceBatches(l: Pick<SaleLine, "batches">): string {
  return l.batches.map((b) => (b.expDate ? `${b.batchNo} · ${formatMonth(b.expDate)}` : b.batchNo)).join(", ");
}

export function invoiceContact(s: Record<string, string>): string {
  const parts: string[] = [];
  if (s["business.phone"]) parts.push("Phone " + s["business.phone"]);
  if (s["business.license_no"]) parts.push("DSL " + s["business.license_no"]);
  if (s["business.ntn"]) parts.push("NTN " + s["business.ntn"]);
  return parts.join(" · ");
}

export function InvoiceA4({ sale }: { sale: SaleDetail }) {
  const settings = useSettingsMap();
  const s = settings.data ?? {};
  const place = [s["branch.name"] ?? "", s["business.address"] ?? ""].filter(Boolean).join(" · ");
  const contact = invoiceContact(s);
  const disc = sale.lineDiscount + sale.billDiscount;
  return (
    <div className="inv">
      <div className="inv-head">
        <div>
          <h1>{s["business.name"] ?? ""}</h1>
          {place && <div>{place}</div>}
          {contact && <div>{contact}</div>}
        </div>
        <div className="inv-head-right">
          <div className="inv-title">Invoice</div>
          <div className="inv-mono">{sale.invoiceNo}</div>
          <div>
            {formatDate(sale.createdAt)} {formatTime(sale.createdAt)}
          </div>
        </div>
      </div>
      <div className="inv-parties">
        <div>
          <div className="inv-label">Bill to</div>
          <div className="inv-strong">{sale.customerName ?? "Walk-in customer"}</div>
          {sale.customerPhone && <div>{sale.customerPhone}</div>}
        </div>
        <div>
          <div className="inv-label">Served by</div>
          <div className="inv-strong">{sale.userName}</div>
          {sale.prescriptionNumber && <div>Prescription {sale.prescriptionNumber}</div>}
        </div>
      </div>
      <table className="inv-lines">
        <thead>
          <tr>
            <th>#</th>
            <th>Item</th>
            <th>Batch · expiry</th>
            <th className="r">Qty</th>
            <th className="r">Price</th>
            <th className="r">Discount</th>
            <th className="r">Amount</th>
          </tr>
        </thead>
        <tbody>
          {sale.lines.map((l, i) => (
            <tr key={l.id}>
              <td>{i + 1}</td>
              <td>{productLabel(l)}</td>
              <td className="inv-grey">{invoiceBatches(l)}</td>
              <td className="r">
                {l.pricePer > 1 ? `${(l.qty / l.pricePer).toFixed(3)} kg` : plural(l.qty, l.unitName.toLowerCase())}
              </td>
              <td className="r">{formatMoney(l.unitPrice)}</td>
              <td className="r">{l.discount !== 0 ? formatMoney(l.discount) : ""}</td>
              <td className="r">{formatMoney(l.total)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="inv-sum">
        <span>Subtotal</span>
        <span className="r">{formatMoney(sale.subtotal)}</span>
        {disc !== 0 && (
          <>
            <span>Discount</span>
            <span className="r">− {formatMoney(disc)}</span>
          </>
        )}
        {sale.rounding !== 0 && (
          <>
            <span>Rounding</span>
            <span className="r">{formatMoney(sale.rounding)}</span>
          </>
        )}
        <span className="inv-total">Total</span>
        <span className="inv-total r">{formatMoney(sale.total)}</span>
        {sale.payments.map((p, i) => (
          <PaidRow key={i} label={"Paid · " + methodName(p.method)} amount={p.amount} />
        ))}
        {sale.returnsTotal !== 0 && (
          <>
            <span>Returned since</span>
            <span className="r">− {formatMoney(sale.returnsTotal)}</span>
          </>
        )}
      </div>
      <div className="inv-foot">{s["receipt.footer"] ?? ""}</div>
    </div>
  );
}

function PaidRow({ label, amount }: { label: string; amount: number }) {
  return (
    <>
      <span>{label}</span>
      <span className="r">{formatMoney(amount)}</span>
    </>
  );
}
