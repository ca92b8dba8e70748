// The discount dialog: a percent or rupee discount on the whole bill or the selected line.
import { useEffect, useState } from "react";
import { productLabel } from "../products";
import { formatMoney } from "../shared/format";
import { permissionLevel, showToast } from "../shared/store";
import { Button, Callout, Segmented } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { useCartStore } from "../shared/cart/cartStore";
import {
  billDiscountOf,
  decimalChars,
  discountBase,
  discountFieldText,
  discountFigures,
  linePercent,
  typedNumber,
  type DiscountKind,
  type DiscountScope,
} from "./dialogMath";

export const DISCOUNT_REASONS = ["Regular customer", "Senior citizen", "Near expiry", "Price match", "Staff"];

const PRESETS: Record<DiscountKind, [string, string][]> = {
  pct: [["2", "2%"], ["5", "5%"], ["10", "10%"]],
  amt: [["10", "Rs 10"], ["50", "Rs 50"], ["100", "Rs 100"]],
};

export function DiscountDialog({
  open,
  onClose,
  limit,
  reason,
  onReason,
}: {
  open: boolean;
  onClose: () => void;
  limit: number;
  reason: string;
  onReason: (r: string) => void;
}) {
  const cart = useCartStore();
  const [scope, setScope] = useState<DiscountScope>("bill");
  const [kind, setKind] = useState<DiscountKind>("pct");
  const [text, setText] = useState("");

  useEffect(() => {
    if (!open) return;
    const stored = discountFieldText(useCartStore.getState().billDiscount);
    setScope("bill");
    setKind(stored.kind);
    setText(stored.text);
  }, [open]);

  const line = scope === "line" ? cart.lines[cart.sel] : undefined;
  const base = discountBase(cart, scope);
  const v = typedNumber(text);
  const fig = discountFigures(v, kind, base, limit);
  const level = permissionLevel("discount_over_limit");
  const notice = !fig.overLimit
    ? `Within the ${limit}% limit.`
    : level === "allow"
      ? `Above the ${limit}% cashier limit; your role allows it.`
      : `Above your ${limit}% limit. A manager's PIN will be asked at payment.`;
  const anyDiscount = !!cart.billDiscount || cart.lines.some((l) => l.discountPct);

  const apply = () => {
    if (cart.lines.length === 0) return;
    const s = useCartStore.getState();
    if (line) {
      const pct = linePercent(v, kind, base);
      const max = line.product.maxDiscountPct ?? 100;
      if (pct > max) {
        showToast(`The most discount allowed on ${productLabel(line.product)} is ${max}%.`, "err");
        return;
      }
      s.update(s.sel, { discountPct: pct });
    } else {
      s.setBillDiscount(billDiscountOf(v, kind, reason));
    }
    showToast(v !== 0 ? "Discount added." : "Discount removed.");
    onClose();
  };

  const removeAll = () => {
    const s = useCartStore.getState();
    s.setBillDiscount(null);
    s.lines.forEach((l, i) => l.discountPct && s.update(i, { discountPct: 0 }));
    onClose();
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Discount"
      sub={line ? `On ${productLabel(line.product)}` : "On the whole bill"}
      footer={
        <>
          {anyDiscount && (
            <Button variant="danger" onClick={removeAll}>
              Remove discounts
            </Button>
          )}
          <span className="grow" />
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" disabled={cart.lines.length === 0} onClick={apply}>
            Apply discount
          </Button>
        </>
      }
    >
      <div className="stack">
        <div className="row wrap">
          <Segmented label="Discount on" value={scope} onChange={setScope} options={[["bill", "Whole bill"], ["line", "Selected line"]]} />
          <Segmented label="Discount kind" value={kind} onChange={setKind} options={[["pct", "Percent"], ["amt", "Rupees"]]} />
        </div>
        <div className="row wrap">
          <div className="big-field">
            <input
              className="input big-input num"
              aria-label="Discount"
              inputMode="decimal"
              autoFocus
              value={text}
              onChange={(e) => setText(decimalChars(e.target.value))}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  apply();
                }
              }}
            />
            <span className="big-suffix">{kind === "pct" ? "%" : "Rs"}</span>
          </div>
          {PRESETS[kind].map(([value, label]) => (
            <Button key={value} size="sm" className={text === value ? "on" : ""} onClick={() => setText(value)}>
              {label}
            </Button>
          ))}
        </div>
        <div className="field">
          <span className="field-label">Reason</span>
          <div className="chips" role="radiogroup" aria-label="Reason">
            {DISCOUNT_REASONS.map((r) => (
              <button key={r} type="button" role="radio" aria-checked={r === reason} className={"chip" + (r === reason ? " on" : "")} onClick={() => onReason(r)}>
                {r}
              </button>
            ))}
          </div>
        </div>
        <Callout kind={fig.overLimit && level !== "allow" ? "warn" : "info"}>
          Discount {formatMoney(Math.round(fig.paisa))} ({fig.pct.toFixed(1)}%). {notice}
        </Callout>
      </div>
    </Modal>
  );
}
