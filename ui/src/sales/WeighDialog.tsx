// The weighing dialog: the weight of a product sold by the kilogram.
import { useEffect, useState } from "react";
import { productLabel } from "../products";
import type { Product } from "../products";
import { formatMoney } from "../shared/format";
import { Button, Field } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { decimalChars, gramsOf } from "./dialogMath";

const PRESETS: [string, string][] = [["0.250", "0.250 kg"], ["0.500", "0.500 kg"], ["1", "1 kg"], ["2", "2 kg"], ["5", "5 kg"]];

export const perKgPrice = (p: Pick<Product, "units"> | null): number => p?.units.find((u) => u.factor === 1000)?.price ?? 0;

export function WeighDialog({ product, onClose, onWeight }: { product: Product | null; onClose: () => void; onWeight: (grams: number) => void }) {
  const [text, setText] = useState("");
  useEffect(() => setText(""), [product]);
  const grams = gramsOf(text);
  const perKg = perKgPrice(product);
  const add = () => grams !== null && onWeight(grams);
  return (
    <Modal
      open={product !== null}
      onClose={onClose}
      title={product ? `Weigh ${productLabel(product)}` : "Weigh"}
      sub={`${formatMoney(perKg)} per kg`}
      footer={
        <>
          <span className="grow" />
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" disabled={grams === null} onClick={add}>
            Add{grams !== null ? ` ${formatMoney(Math.round((grams * perKg) / 1000))}` : ""}
          </Button>
        </>
      }
    >
      <div className="stack">
        <Field label="Weight (kg)" hint="For example 0.250 for 250 grams">
          {(id) => (
            <input
              id={id}
              className="input big-input num"
              inputMode="decimal"
              autoComplete="off"
              autoFocus
              value={text}
              onChange={(e) => setText(decimalChars(e.target.value))}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  add();
                }
              }}
            />
          )}
        </Field>
        <div className="row wrap">
          {PRESETS.map(([value, label]) => (
            <Button key={value} size="sm" className={text === value ? "on" : ""} aria-pressed={text === value} onClick={() => setText(value)}>
              {label}
            </Button>
          ))}
        </div>
      </div>
    </Modal>
  );
}
