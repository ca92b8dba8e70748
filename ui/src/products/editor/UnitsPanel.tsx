// The selling units (tablet, strip, box…) with their prices and pack barcodes.
import { Fragment } from "react";
import { Plus, X } from "lucide-react";
import { pluralWord } from "../../shared/format";
import { useWindowWidth } from "../../shared/hooks";
import { Badge, Button, Input } from "../../shared/widgets";
import { baseLabel, lacksPrice, rowMargin, unitProblem, unitRow, unitsBadge, type UnitRow } from "./form";
import { Panel, decimal, digits, type PanelProps } from "./parts";

export function UnitsPanel({ f, set, setF, tried, avgCost }: PanelProps & { avgCost: number }) {
  const setUnit = (key: number, patch: Partial<UnitRow>) => setF((old) => ({ ...old, units: old.units.map((u) => (u.key === key ? { ...u, ...patch } : u)) }));
  const unitMsg = unitProblem(f);
  const baseLower = baseLabel(f).toLowerCase();
  const showMargin = avgCost !== 0;
  // At 860 px and less the pack barcode leaves its column for a row under its unit.
  const barcodeBelow = useWindowWidth() <= 860;
  const unitColumns = 6 + (barcodeBelow ? 0 : 1) + (showMargin ? 1 : 0);
  return (
    <Panel title="Selling units & prices" badge={<Badge kind="accent">{unitsBadge(f)}</Badge>}>
      <div className="table-scroll">
        <table className="table units-table">
          <thead>
            <tr>
              <th>Unit name</th>
              <th>Contains</th>
              <th>Sale price</th>
              <th>Wholesale price</th>
              {!barcodeBelow && <th>Pack barcode</th>}
              {showMargin && <th>Margin</th>}
              <th>Default</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {f.units.map((u, i) => {
              const m = rowMargin(u, i, avgCost);
              const barcode = (
                <Input aria-label="Pack barcode" className="mono" placeholder="Optional" value={u.barcode} onChange={(e) => setUnit(u.key, { barcode: e.target.value.trim() })} />
              );
              return (
                <Fragment key={u.key}>
                  <tr className={barcodeBelow ? "has-more" : undefined}>
                    <td>
                      <Input aria-label="Unit name" placeholder={i === 0 ? "Tablet" : "Strip"} value={u.name} onChange={(e) => setUnit(u.key, { name: e.target.value })} />
                      {i === 0 && <div className="field-hint">Smallest unit · stock is counted in it</div>}
                    </td>
                    <td>
                      {i === 0 ? (
                        "1"
                      ) : (
                        <div className="row">
                          <Input aria-label="Contains" className="num narrow" inputMode="numeric" value={u.factor} onChange={(e) => setUnit(u.key, { factor: digits(e.target.value) })} />
                          <span className="muted">{pluralWord(baseLower)}</span>
                        </div>
                      )}
                    </td>
                    <td>
                      <Input
                        aria-label="Sale price"
                        className="num"
                        inputMode="decimal"
                        placeholder="Rs"
                        invalid={tried && lacksPrice(f)}
                        value={u.price}
                        onChange={(e) => setUnit(u.key, { price: decimal(e.target.value) })}
                      />
                    </td>
                    <td>
                      <Input aria-label="Wholesale price" className="num" inputMode="decimal" placeholder="Optional" value={u.wholesale} onChange={(e) => setUnit(u.key, { wholesale: decimal(e.target.value) })} />
                    </td>
                    {!barcodeBelow && <td>{barcode}</td>}
                    {showMargin && <td>{m === null ? "—" : <Badge kind={m < 10 ? "warn" : "ok"}>{m}%</Badge>}</td>}
                    <td>
                      <label className="radio">
                        <input type="radio" name="default-unit" checked={u.name === f.defaultUnit} onChange={() => set("defaultUnit", u.name)} />
                        <span className="sr-only">Sell by {u.name} by default</span>
                      </label>
                    </td>
                    <td>
                      {i > 0 && (
                        <Button variant="ghost" size="sm" icon aria-label="Remove unit" onClick={() => setF((old) => ({ ...old, units: old.units.filter((x) => x.key !== u.key) }))}>
                          <X size={14} />
                        </Button>
                      )}
                    </td>
                  </tr>
                  {barcodeBelow && (
                    <tr className="unit-more">
                      <td colSpan={unitColumns}>
                        <label className="unit-more-box">
                          <span className="muted small">Pack barcode</span>
                          {barcode}
                        </label>
                      </td>
                    </tr>
                  )}
                </Fragment>
              );
            })}
          </tbody>
        </table>
      </div>
      <div className="row-between units-foot">
        <div className="stack tight">
          <Button size="sm" onClick={() => setF((old) => ({ ...old, units: [...old.units, unitRow(old.units.length === 1 ? "Strip" : "Box", "")] }))}>
            <Plus size={14} aria-hidden />
            Add pack size
          </Button>
          {unitMsg && <div className="field-error">{unitMsg}</div>}
        </div>
        <div className="row">
          <label htmlFor="max-discount">Max discount</label>
          <Input id="max-discount" aria-label="Maximum discount" className="num narrow" inputMode="decimal" value={f.maxDiscount} onChange={(e) => set("maxDiscount", decimal(e.target.value))} />
          <span>%</span>
        </div>
      </div>
    </Panel>
  );
}
