// One line of a supplier bill being received, with the boxes that move to a
// second row in narrower windows.
import type { ReactNode } from "react";
import { Trash2 } from "lucide-react";
import { formatMoney } from "../../shared/format";
import { Button, Input } from "../../shared/widgets";
import { LineNameCell, UnitSelect } from "../LineTable";
import { decimalChars, digits, formatCost, lineAmount, lineChecks, lineUnit, moneyText, type ReceiveLine } from "../receive";

/**
 * The line boxes that leave the table for a second row under each line in
 * narrower windows, so that every box stays on screen: Mfg at 1,240 px and
 * less, Bonus and Sale price too at 860 px and less.
 */
export function movedBoxes(width: number): { bonus: boolean; mfg: boolean; price: boolean } {
  return { bonus: width <= 860, mfg: width <= 1240, price: width <= 860 };
}

export function BillLine({
  l,
  ordered,
  tried,
  today,
  prices,
  moved,
  columns,
  perBase,
  onChange,
  onRemove,
}: {
  l: ReceiveLine;
  ordered: boolean;
  tried: boolean;
  today: string;
  prices: boolean;
  moved: ReturnType<typeof movedBoxes>;
  columns: number;
  perBase: number | null;
  onChange: (c: Partial<ReceiveLine>) => void;
  onRemove: () => void;
}) {
  const c = lineChecks(l, today);
  const unit = lineUnit(l);
  const showExpError = !!c.exp && (tried || l.exp !== "");
  const bonus = (
    <Input
      className="num narrow"
      inputMode="numeric"
      data-enter=""
      placeholder="0"
      aria-label={"Bonus of " + l.name}
      value={l.bonus}
      onChange={(e) => onChange({ bonus: digits(e.target.value) })}
    />
  );
  const mfg = l.trackExpiry && (
    <Input type="month" data-enter="" aria-label={"Mfg of " + l.name} value={l.mfg} onChange={(e) => onChange({ mfg: e.target.value })} />
  );
  const price = (
    <Input
      className="num wide"
      inputMode="decimal"
      data-enter=""
      disabled={!prices}
      aria-label={"Sale price of " + l.name}
      value={l.price}
      onChange={(e) => onChange({ price: decimalChars(e.target.value) })}
    />
  );
  const more: [string, ReactNode][] = [];
  if (moved.bonus) more.push(["Bonus", bonus]);
  if (moved.mfg && mfg) more.push(["Mfg", mfg]);
  if (moved.price) more.push(["Sale price", price]);
  return (
    <>
      <tr className={more.length > 0 ? "has-more" : undefined}>
        <LineNameCell line={l} sub={l.manufacturer && <div className="muted small">{l.manufacturer}</div>} />
        <td>
          <UnitSelect
            line={l}
            onChange={(unitName) => {
              const u = l.units.find((x) => x.name === unitName);
              onChange({ unitName, price: moneyText(u?.price) });
            }}
          />
        </td>
        {ordered && <td className="num">{l.qtyOrdered ?? "—"}</td>}
        <td>
          <Input
            className="num narrow"
            inputMode="numeric"
            data-enter=""
            aria-label={"Received of " + l.name}
            invalid={tried && !!c.qty}
            warn={!!c.qtyWarn}
            value={l.qty}
            onChange={(e) => onChange({ qty: digits(e.target.value) })}
          />
          {c.qtyWarn && <div className="small warn-text">{c.qtyWarn}</div>}
          {tried && c.qty && <div className="small text-danger">{c.qty}</div>}
        </td>
        {!moved.bonus && <td>{bonus}</td>}
        <td>
          {l.trackExpiry ? (
            <>
              <Input
                className="mono wide"
                data-enter=""
                placeholder="Batch"
                aria-label={"Batch of " + l.name}
                invalid={tried && !!c.batch}
                value={l.batchNo}
                onChange={(e) => onChange({ batchNo: e.target.value.toUpperCase() })}
              />
              {tried && c.batch && <div className="small text-danger">{c.batch}</div>}
            </>
          ) : (
            <span className="muted small">Not tracked</span>
          )}
        </td>
        {!moved.mfg && <td>{mfg}</td>}
        <td>
          {l.trackExpiry && (
            <>
              <Input
                type="month"
                data-enter=""
                aria-label={"Expiry of " + l.name}
                invalid={showExpError}
                warn={!showExpError && !!c.expWarn}
                value={l.exp}
                onChange={(e) => onChange({ exp: e.target.value })}
              />
              {showExpError ? <div className="small text-danger">{c.exp}</div> : c.expWarn ? <div className="small warn-text">{c.expWarn}</div> : null}
            </>
          )}
        </td>
        <td>
          <Input
            className="num wide"
            inputMode="decimal"
            data-enter=""
            aria-label={"Cost of " + l.name}
            value={l.cost}
            onChange={(e) => onChange({ cost: decimalChars(e.target.value) })}
          />
        </td>
        {!moved.price && <td>{price}</td>}
        <td className="num nowrap">
          <div>{formatMoney(lineAmount(l))}</div>
          {perBase !== null && perBase > 0 && unit && unit.factor > 1 && (
            <div className="muted small">{formatCost(perBase)} a {lineBase(l)}</div>
          )}
        </td>
        <td className="cell-action">
          <Button variant="ghost" size="sm" aria-label="Remove line" onClick={onRemove}>
            <Trash2 size={15} aria-hidden />
          </Button>
        </td>
      </tr>
      {more.length > 0 && (
        <tr className="line-more">
          <td colSpan={columns}>
            <div className="line-more-boxes">
              {more.map(([label, box]) => (
                <label key={label} className="line-more-box">
                  <span className="muted small">{label}</span>
                  {box}
                </label>
              ))}
            </div>
          </td>
        </tr>
      )}
    </>
  );
}

function lineBase(l: ReceiveLine): string {
  const base = [...l.units].sort((a, b) => a.factor - b.factor)[0];
  return (base?.name ?? "unit").toLowerCase();
}
