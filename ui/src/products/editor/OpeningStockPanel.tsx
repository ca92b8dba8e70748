// Batches already on the shelf when a product is added.
import { Plus, X } from "lucide-react";
import { pluralWord } from "../../shared/format";
import { Button, Input } from "../../shared/widgets";
import { baseLabel, batchProblem, batchRow, defaultUnitRow, type BatchRow } from "./form";
import { Panel, decimal, digits, type PanelProps } from "./parts";

export function OpeningStockPanel({ f, setF, tried, today }: Omit<PanelProps, "set"> & { today: string }) {
  const setBatch = (key: number, patch: Partial<BatchRow>) => setF((old) => ({ ...old, batches: old.batches.map((b) => (b.key === key ? { ...b, ...patch } : b)) }));
  const base = baseLabel(f);
  const baseLower = base.toLowerCase();
  const defRow = defaultUnitRow(f);
  return (
    <Panel title="Opening stock" note="Optional. New stock is usually added through Receive stock.">
      {f.batches.length > 0 && (
        <div className="table-scroll">
          <table className="table">
            <thead>
              <tr>
                <th>Batch no.</th>
                <th>Manufactured</th>
                <th>Expiry</th>
                <th>Quantity ({pluralWord(baseLower)})</th>
                <th>Cost per {(defRow?.name.trim() || base).toLowerCase()}</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {f.batches.map((b) => {
                const problem = batchProblem(b, f.trackExpiry, today);
                const shown = problem && (tried || b.expDate !== "") ? problem : null;
                return (
                  <tr key={b.key}>
                    <td>
                      <Input aria-label="Batch number" className="mono" value={b.batchNo} onChange={(e) => setBatch(b.key, { batchNo: e.target.value.toUpperCase() })} />
                    </td>
                    <td>
                      <Input aria-label="Manufactured" type="date" value={b.mfgDate} onChange={(e) => setBatch(b.key, { mfgDate: e.target.value })} />
                    </td>
                    <td>
                      <Input aria-label="Expiry" type="date" invalid={!!shown} value={b.expDate} onChange={(e) => setBatch(b.key, { expDate: e.target.value })} />
                      {shown && <div className="field-error">{shown}</div>}
                    </td>
                    <td>
                      <Input aria-label="Quantity" className="num" inputMode="numeric" value={b.qty} onChange={(e) => setBatch(b.key, { qty: digits(e.target.value) })} />
                    </td>
                    <td>
                      <Input aria-label="Cost" className="num" inputMode="decimal" placeholder="Rs" value={b.cost} onChange={(e) => setBatch(b.key, { cost: decimal(e.target.value) })} />
                    </td>
                    <td>
                      <Button variant="ghost" size="sm" icon aria-label="Remove batch" onClick={() => setF((old) => ({ ...old, batches: old.batches.filter((x) => x.key !== b.key) }))}>
                        <X size={14} />
                      </Button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      <div>
        <Button size="sm" onClick={() => setF((old) => ({ ...old, batches: [...old.batches, batchRow()] }))}>
          <Plus size={14} aria-hidden />
          Add batch
        </Button>
      </div>
    </Panel>
  );
}
