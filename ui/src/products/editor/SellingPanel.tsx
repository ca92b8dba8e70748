// How a shop product sells: by weight, with serial numbers, in sizes and colours.
import { Field, Input } from "../../shared/widgets";
import { combinationHint, combinations, weighedUnits } from "./form";
import { Panel, Switch, digits, type PanelProps } from "./parts";

export function SellingPanel({ f, set, setF, isNew, isVariant }: Omit<PanelProps, "tried"> & { isNew: boolean; isVariant: boolean }) {
  const sets = isNew && !isVariant ? combinations(f.sizes, f.colours) : [];
  const weight = (on: boolean) => setF((old) => (on ? { ...old, soldByWeight: true, ...weighedUnits(old) } : { ...old, soldByWeight: false }));
  return (
    <Panel title="How it sells">
      <Switch label="Sold by weight" on={f.soldByWeight} onChange={weight}>
        Rice, sugar, vegetables, sweets… The price is per kg; the counter types the weight or scans the scale label.
      </Switch>
      <Switch label="Serial number / IMEI for each piece" on={f.trackSerial} onChange={(v) => set("trackSerial", v)}>
        Phones, appliances, electronics. The counter scans each serial at payment; it is printed on the bill and can be searched later.
      </Switch>
      {f.trackSerial && (
        <Field label="Warranty (months)" hint="Printed on the bill with the end date. Leave empty for none.">
          {(fid) => <Input id={fid} className="num narrow" inputMode="numeric" value={f.warrantyMonths} onChange={(e) => set("warrantyMonths", digits(e.target.value))} />}
        </Field>
      )}
      {isNew && !isVariant ? (
        <div className="form-grid">
          <Field label="Sizes" hint="Comma separated, e.g. S, M, L, XL. Each size is its own product with its own stock.">
            {(fid) => <Input id={fid} value={f.sizes} onChange={(e) => set("sizes", e.target.value)} />}
          </Field>
          <Field label="Colours" hint={sets.length > 1 ? combinationHint(sets) : "Comma separated, e.g. Black, Navy"}>
            {(fid) => <Input id={fid} value={f.colours} onChange={(e) => set("colours", e.target.value)} />}
          </Field>
        </div>
      ) : (
        (f.attrs.length > 0 || f.variantOf) && (
          <div className="form-grid">
            {f.attrs.map((a) => (
              <Field key={a.key} label={a.name || "Detail"}>
                {(fid) => (
                  <Input id={fid} value={a.value} onChange={(e) => setF((old) => ({ ...old, attrs: old.attrs.map((x) => (x.key === a.key ? { ...x, value: e.target.value } : x)) }))} />
                )}
              </Field>
            ))}
          </div>
        )
      )}
    </Panel>
  );
}
