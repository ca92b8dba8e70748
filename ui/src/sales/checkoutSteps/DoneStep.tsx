// The checkout's last step: the change to return, the bill, and printing it.
import type { KeyboardEvent } from "react";
import { formatMoney } from "../../shared/format";
import { Button, Kbd } from "../../shared/widgets";
import { Modal } from "../../shared/widgets/Modal";
import { methodLabel } from "../checkout";
import { printSaleReceipt } from "../printing";
import { ReceiptPreview } from "../ReceiptPreview";
import type { SaleDetail } from "../sellTypes";

export function DoneStep({ sale, onClose }: { sale: SaleDetail; onClose: () => void }) {
  const hasCash = sale.payments.some((p) => p.method === "cash");
  const showChange = hasCash && sale.change > 0;
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "F8") {
      e.preventDefault();
      void printSaleReceipt(sale.id, false);
    }
  };
  return (
    <Modal open wide onClose={onClose} onKeyDown={onKey} title={`Sale complete · ${sale.invoiceNo}`}>
      <div className="done">
        <div className="stack done-main">
          {showChange ? (
            <div>
              <div className="muted">Change to return</div>
              <div className="done-figure num">{formatMoney(sale.change)}</div>
            </div>
          ) : (
            <div>
              <div className="muted">{sale.payments.map((p) => methodLabel(p.method)).join(" + ")}</div>
              <div className="done-figure num">{formatMoney(sale.total)}</div>
            </div>
          )}
          <dl className="summary">
            <dt>Customer</dt>
            <dd>
              {sale.customerName ?? "Walk-in"}
              {sale.customerBalance ? ` · balance ${formatMoney(sale.customerBalance)}` : ""}
            </dd>
            {sale.approvedBy && (
              <>
                <dt>Approved by</dt>
                <dd>{sale.approvedBy}</dd>
              </>
            )}
            <dt>Saved</dt>
            <dd>On this computer</dd>
          </dl>
          <div className="row wrap" data-keep-clear="">
            <Button variant="primary" size="lg" autoFocus onClick={onClose}>
              Next customer <Kbd>Enter</Kbd>
            </Button>
            <Button size="lg" onClick={() => void printSaleReceipt(sale.id, false)}>
              Print receipt <Kbd>F8</Kbd>
            </Button>
          </div>
        </div>
        <ReceiptPreview sale={sale} />
      </div>
    </Modal>
  );
}
