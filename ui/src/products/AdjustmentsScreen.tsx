// Every stock adjustment: damage, write-offs and count corrections.
import { useQuery } from "@tanstack/react-query";
import { SlidersHorizontal } from "lucide-react";
import { formatMoney, formatWhen, plural } from "../shared/format";
import { usePermissions } from "../shared/store";
import { EmptyState } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { productApi, productKeys } from "./queries";
import { StockTabs } from "./StockTabs";
import "./products.css";

export function AdjustmentsScreen() {
  const can = usePermissions();
  const values = can("view_profit");
  const q = useQuery({ queryKey: productKeys.adjustments, queryFn: productApi.adjustments });
  const rows = q.data ?? [];
  return (
    <div className="page">
      <header>
        <h1>Stock adjustments</h1>
        <p className="muted">Damage, write-offs and count corrections. Each one is a permanent stock movement with a reason and a name.</p>
      </header>
      <StockTabs current="adjustments" />
      <div className="panel panel-scroll">
        <LoadState
          failed={q.isError && !q.data}
          error={q.error}
          retry={() => q.refetch()}
          data={q.data}
          box="pad"
          empty={
            rows.length === 0 && (
              <EmptyState icon={<SlidersHorizontal size={28} />} title="No adjustments yet" text="Adjust stock from a product, or remove expired batches from Expiry & batches." />
            )
          }
        >
          {() => (
            <table className="table">
              <thead>
                <tr>
                  <th>When</th>
                  <th>Product</th>
                  <th>Batch</th>
                  <th>Reason</th>
                  <th className="num">Change</th>
                  {values && <th className="num hide-860">Value</th>}
                  <th className="hide-1040">By</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((r, i) => (
                  <tr key={r.createdAt + i}>
                    <td>{formatWhen(r.createdAt)}</td>
                    <td>{r.productName}</td>
                    <td className="mono">{r.batchNo}</td>
                    <td>{r.note ?? ""}</td>
                    <td className={"num" + (r.qty > 0 ? " text-ok strong" : "")}>
                      {r.qty > 0 ? "+" : "−"}
                      {plural(Math.abs(r.qty), r.baseUnit.toLowerCase())}
                    </td>
                    {values && <td className="num hide-860">{formatMoney(Math.round(Math.abs(r.value)))}</td>}
                    <td className="hide-1040">{r.userName ?? ""}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </LoadState>
      </div>
    </div>
  );
}
