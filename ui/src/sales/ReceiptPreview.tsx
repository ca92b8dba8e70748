// A stored bill drawn as its receipt: the checkout's done step and the sales
// history's bill drawer show it.
import { useQuery } from "@tanstack/react-query";
import { api } from "../shared/api";
import { firstName, formatAmount, formatTime } from "../shared/format";
import { attributeValues } from "../products/display";
import { coreKeys } from "../core/queries";
import type { SaleDetail, SaleLine } from "./bill";

const PREVIEW_METHODS: Record<string, string> = { cash: "Cash", card: "Card", wallet: "JazzCash/Easypaisa", account: "On account" };

export function previewMethod(code: string): string {
  return Object.prototype.hasOwnProperty.call(PREVIEW_METHODS, code) ? PREVIEW_METHODS[code] : code;
}

/** Day/month/year of a timestamp, local time. */
function dmy(ts: string): string {
  const d = new Date(ts);
  return `${String(d.getDate()).padStart(2, "0")}/${String(d.getMonth() + 1).padStart(2, "0")}/${d.getFullYear()}`;
}

export function previewLineName(l: Pick<SaleLine, "name" | "strength" | "attributes">): string {
  let out = l.name;
  if (l.strength) out += " " + l.strength;
  const attrs = attributeValues(l);
  if (attrs.length) out += " " + attrs.join(" ");
  return out;
}

export function previewLineDetail(l: SaleLine, showBatch: boolean): string {
  if (l.pricePer > 1) return `${(l.qty / l.pricePer).toFixed(3)} kg × ${formatAmount(l.unitPrice)}/kg`;
  let out = `${l.qty} ${l.unitName} × ${formatAmount(l.unitPrice)}`;
  if (showBatch && l.batches.length) out += " · B:" + l.batches.map((b) => b.batchNo).join(",");
  return out;
}

function Pair({ left, right, bold }: { left: string; right: string; bold?: boolean }) {
  return (
    <div className={"rc-pair" + (bold ? " strong" : "")}>
      <span>{left}</span>
      <span>{right}</span>
    </div>
  );
}

export function ReceiptPreview({ sale }: { sale: SaleDetail }) {
  const settings = useQuery({ queryKey: coreKeys.settings, queryFn: api.settings, staleTime: 60_000 });
  const s = settings.data ?? {};
  const showBatch = (s["receipt.show_batch"] ?? "1") === "1";
  const contact = [s["business.phone"] ?? "", s["business.license_no"] ? `DSL ${s["business.license_no"]}` : ""].filter(Boolean).join(" · ");
  const disc = sale.lineDiscount + sale.billDiscount;
  return (
    <div className="receipt selectable" role="group" aria-label="Receipt">
      <div className="rc-center strong">{(s["business.name"] ?? "").toUpperCase()}</div>
      {s["business.address"] && <div className="rc-center">{s["business.address"]}</div>}
      {contact && <div className="rc-center">{contact}</div>}
      <hr />
      <Pair left={sale.invoiceNo} right={`${dmy(sale.createdAt)} ${formatTime(sale.createdAt)}`} />
      <Pair left={`Cashier: ${firstName(sale.userName)}`} right={sale.customerName ?? "Walk-in"} />
      {sale.prescriptionNumber && <div>Prescription: {sale.prescriptionNumber}</div>}
      <hr />
      {sale.lines.map((l) => (
        <div key={l.id} className="rc-line">
          <div>{previewLineName(l)}</div>
          <Pair left={"  " + previewLineDetail(l, showBatch)} right={formatAmount(l.total)} />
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
        </div>
      ))}
      <hr />
      <Pair left="Subtotal" right={formatAmount(sale.subtotal)} />
      {disc !== 0 && <Pair left="Discount" right={"-" + formatAmount(disc)} />}
      {sale.rounding !== 0 && <Pair left="Rounding" right={formatAmount(sale.rounding)} />}
      <Pair left="TOTAL Rs" right={formatAmount(sale.total)} bold />
      {sale.payments.map((p, i) => (
        <Pair key={i} left={previewMethod(p.method)} right={formatAmount(p.tendered ?? p.amount)} />
      ))}
      {sale.change > 0 && <Pair left="Change" right={formatAmount(sale.change)} />}
      {sale.customerBalance !== null && sale.customerBalance !== 0 && <Pair left="Account balance" right={formatAmount(sale.customerBalance)} />}
      <hr />
      <div className="rc-center">
        {s["receipt.footer"] ?? ""}
        <br />
        Thank you
      </div>
    </div>
  );
}
