// A receipt-shaped view of a stored bill, as the receipt printer would print it.
import { Fragment } from "react";
import { attributeValues } from "../products";
import { firstName, formatAmount, formatTime } from "../shared/format";
import type { SettingsMap } from "../shared/types";
import { useSettingsMap } from "./sellQueries";
import type { SaleDetail, SaleLineDetail } from "./sellTypes";

const RECEIPT_METHODS: Record<string, string> = { cash: "Cash", card: "Card", wallet: "JazzCash/Easypaisa", account: "On account" };

export const receiptMethod = (code: string): string => RECEIPT_METHODS[code] ?? code;

/** The bill's local date as day/month/year. */
export function receiptDate(ts: string): string {
  const d = new Date(ts);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${p(d.getDate())}/${p(d.getMonth() + 1)}/${d.getFullYear()}`;
}

export function receiptItemName(l: SaleLineDetail): string {
  return [l.name + (l.strength ? ` ${l.strength}` : ""), ...attributeValues({ attributes: l.attributes ?? undefined })].join(" ");
}

/** The indented quantity line under an item. */
export function receiptQtyLine(l: SaleLineDetail, showBatch: boolean): string {
  if (l.pricePer > 1) return `${(l.qty / l.pricePer).toFixed(3)} kg × ${formatAmount(l.unitPrice)}/kg`;
  const batches = showBatch && l.batches.length > 0 ? ` · B:${l.batches.map((b) => b.batchNo).join(",")}` : "";
  return `${l.qty} ${l.unitName} × ${formatAmount(l.unitPrice)}${batches}`;
}

export function ReceiptPreview({ sale, settings: given }: { sale: SaleDetail; settings?: SettingsMap }) {
  const loaded = useSettingsMap();
  const s = given ?? loaded.data ?? {};
  const contact = [s["business.phone"], s["business.license_no"] ? `DSL ${s["business.license_no"]}` : null].filter(Boolean).join(" · ");
  const showBatch = (s["receipt.show_batch"] ?? "1") === "1";
  const disc = sale.lineDiscount + sale.billDiscount;
  return (
    <div className="receipt selectable" role="region" aria-label="Receipt">
      <div className="rc-center">
        <strong>{(s["business.name"] ?? "").toUpperCase()}</strong>
        {s["business.address"] && <div>{s["business.address"]}</div>}
        {contact && <div>{contact}</div>}
      </div>
      <div className="rc-rule" />
      <div className="rc-pair">
        <span>{sale.invoiceNo}</span>
        <span>
          {receiptDate(sale.createdAt)} {formatTime(sale.createdAt)}
        </span>
      </div>
      <div className="rc-pair">
        <span>Cashier: {firstName(sale.userName)}</span>
        <span>{sale.customerName ?? "Walk-in"}</span>
      </div>
      {sale.prescriptionNumber && <div>Prescription: {sale.prescriptionNumber}</div>}
      <div className="rc-rule" />
      {sale.lines.map((l) => (
        <Fragment key={l.id}>
          <div>{receiptItemName(l)}</div>
          <div className="rc-pair rc-indent">
            <span>{receiptQtyLine(l, showBatch)}</span>
            <span>{formatAmount(l.total)}</span>
          </div>
          {(l.serials ?? "")
            .split(",")
            .map((x) => x.trim())
            .filter(Boolean)
            .map((sn) => (
              <div key={sn} className="rc-indent">
                S/N {sn}
              </div>
            ))}
          {l.warrantyUntil && <div className="rc-indent">Warranty until {l.warrantyUntil}</div>}
        </Fragment>
      ))}
      <div className="rc-rule" />
      <div className="rc-pair">
        <span>Subtotal</span>
        <span>{formatAmount(sale.subtotal)}</span>
      </div>
      {disc !== 0 && (
        <div className="rc-pair">
          <span>Discount</span>
          <span>-{formatAmount(disc)}</span>
        </div>
      )}
      {sale.rounding !== 0 && (
        <div className="rc-pair">
          <span>Rounding</span>
          <span>{formatAmount(sale.rounding)}</span>
        </div>
      )}
      <div className="rc-pair rc-total">
        <span>TOTAL Rs</span>
        <span>{formatAmount(sale.total)}</span>
      </div>
      {sale.payments.map((p, i) => (
        <div key={i} className="rc-pair">
          <span>{receiptMethod(p.method)}</span>
          <span>{formatAmount(p.tendered ?? p.amount)}</span>
        </div>
      ))}
      {sale.change > 0 && (
        <div className="rc-pair">
          <span>Change</span>
          <span>{formatAmount(sale.change)}</span>
        </div>
      )}
      {sale.customerBalance != null && sale.customerBalance !== 0 && (
        <div className="rc-pair">
          <span>Account balance</span>
          <span>{formatAmount(sale.customerBalance)}</span>
        </div>
      )}
      <div className="rc-rule" />
      <div className="rc-center">
        {s["receipt.footer"] && <div>{s["receipt.footer"]}</div>}
        <div>Thank you</div>
      </div>
    </div>
  );
}
