// Minimum stock, reorder level, the usual supplier, the shelf and batch tracking.
import { useQuery } from "@tanstack/react-query";
import { pluralWord } from "../../shared/format";
import { Field, Input } from "../../shared/widgets";
import { supplierKeys } from "../../shared/supplier";
import { productApi } from "../queries";
import { baseLabel } from "./form";
import { Panel, Switch, digits, type PanelProps } from "./parts";

export function StockRulesPanel({ f, set }: Pick<PanelProps, "f" | "set">) {
  const suppliers = useQuery({ queryKey: supplierKeys.all, queryFn: productApi.suppliers, retry: false });
  const baseLower = baseLabel(f).toLowerCase();
  return (
    <Panel title="Stock rules">
      <div className="form-grid">
        <Field label={`Minimum stock (${pluralWord(baseLower)})`} hint="Below this it shows as low stock">
          {(fid) => <Input id={fid} className="num" inputMode="numeric" value={f.minStock} onChange={(e) => set("minStock", digits(e.target.value))} />}
        </Field>
        <Field label={`Reorder level (${pluralWord(baseLower)})`} hint="Order more when stock falls to this">
          {(fid) => <Input id={fid} className="num" inputMode="numeric" value={f.reorderLevel} onChange={(e) => set("reorderLevel", digits(e.target.value))} />}
        </Field>
        <Field label="Usual supplier">
          {(fid) => (
            <select id={fid} className="input select" value={f.supplierId} onChange={(e) => set("supplierId", e.target.value)}>
              <option value="">Not set</option>
              {(suppliers.data ?? []).map((s) => (
                <option key={s.id} value={s.id}>
                  {s.name}
                </option>
              ))}
            </select>
          )}
        </Field>
        <Field label="Rack / shelf">{(fid) => <Input id={fid} placeholder="e.g. A-03" value={f.rack} onChange={(e) => set("rack", e.target.value)} />}</Field>
      </div>
      <Switch label="Track batches and expiry" on={f.trackExpiry} onChange={(v) => set("trackExpiry", v)}>
        Batch number and expiry date are entered when stock arrives, and the earliest expiry sells first.
      </Switch>
    </Panel>
  );
}
