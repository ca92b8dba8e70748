// A supplier bill's subtotal, the supplier's discount and the total.
import { formatMoney } from "../../shared/format";
import { Input } from "../../shared/widgets";
import { decimalChars } from "../receive";

export function BillTotals({ subtotal, total, discount, onDiscount }: { subtotal: number; total: number; discount: string; onDiscount: (d: string) => void }) {
  return (
    <div className="purchase-totals">
      <span className="muted">Subtotal</span>
      <span className="num">{formatMoney(subtotal)}</span>
      <label className="muted row" htmlFor="bill-discount">
        Supplier discount
        <Input
          id="bill-discount"
          className="num pct-input"
          inputMode="decimal"
          aria-label="Supplier discount percent"
          value={discount}
          onChange={(e) => onDiscount(decimalChars(e.target.value))}
        />
        %
      </label>
      <span className="num">{subtotal - total !== 0 ? "− " + formatMoney(subtotal - total) : formatMoney(0)}</span>
      <span className="strong">Bill total</span>
      <span className="num bill-total">{formatMoney(total)}</span>
    </div>
  );
}
