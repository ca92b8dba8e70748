// Reorder low stock: suggestions grouped by usual supplier, quantities to change, one draft order per supplier.
import { useState } from "react";
import { PackageCheck } from "lucide-react";
import { showError } from "../shared/errors";
import { formatCount, formatMoney, plural } from "../shared/format";
import { invalidateAll } from "../shared/queryClient";
import { go, showToast, usePermissions } from "../shared/store";
import { Button, Callout, EmptyState, Input } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { purchaseApi, useReorder } from "./queries";
import {
  NO_SUPPLIER,
  createLabel,
  groupCost,
  mergeSuggested,
  orderUnitText,
  reorderGroups,
  reorderPicks,
  type Quantities,
} from "./reorder";
import type { ReorderSuggestion } from "./types";
import "./purchases.css";

export function ReorderScreen() {
  const can = usePermissions();
  const list = useReorder();
  const [seen, setSeen] = useState<ReorderSuggestion[] | undefined>(undefined);
  const [q, setQ] = useState<Quantities>({ qty: {}, typed: new Set() });
  const [busy, setBusy] = useState(false);
  const rows = list.data;
  // Each new answer fills the boxes the user has not typed in.
  if (rows && rows !== seen) {
    setSeen(rows);
    setQ((prev) => mergeSuggested(rows, prev));
  }
  const groups = reorderGroups(rows ?? []);
  const type = (id: string, text: string) =>
    setQ((prev) => ({ qty: { ...prev.qty, [id]: text.replace(/\D/g, "") }, typed: new Set(prev.typed).add(id) }));

  const create = async () => {
    if (!rows) return;
    setBusy(true);
    try {
      const ids = await purchaseApi.createReorderOrders(reorderPicks(rows, q.qty));
      void invalidateAll();
      showToast(plural(ids.length, "draft order") + " created. Review and mark them as ordered.");
      go("purchases");
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="page">
      <div className="crumbs">
        <button type="button" className="link-btn" onClick={() => go("purchases")}>
          Purchases
        </button>
        <span>›</span>
        <span>Reorder</span>
      </div>
      <header className="row-between">
        <div>
          <h1>Reorder low stock</h1>
          <p className="muted">Products at or below their reorder level, grouped by usual supplier.</p>
        </div>
        {can("receive_purchases") && rows && rows.length > 0 && (
          <div className="toolbar">
            <Button variant="primary" busy={busy} onClick={create}>
              {createLabel(groups)}
            </Button>
          </div>
        )}
      </header>
      <Callout kind="info">
        Suggested quantity covers the reorder level plus about a week of sales, rounded up to the largest pack. Change any number before creating the orders.
      </Callout>
      <LoadState
        failed={list.isError && !rows}
        error={list.error}
        retry={() => list.refetch()}
        data={rows}
        rows={6}
        frame={(block, kind) => (kind === "loading" ? <div className="panel">{block}</div> : block)}
        empty={
          rows?.length === 0 && (
            <div className="panel">
              <EmptyState
                icon={<PackageCheck size={32} />}
                title="Nothing to reorder"
                text="Every product is above its reorder level. Set minimum stock and reorder levels on products to get suggestions here."
              />
            </div>
          )
        }
      >
        {() => (
          groups.map((g) => (
            <section key={g.name} className="panel stack reorder-group">
              <div className="group-head">
                <h2 className="panel-title">{g.name}</h2>
                <span className="muted">
                  {plural(g.rows.length, "product")} · about {formatMoney(groupCost(g, q.qty))}
                </span>
              </div>
              {g.name === NO_SUPPLIER && <Callout kind="warn">Set a usual supplier on these products to include them in an order.</Callout>}
              <div className="table-scroll">
                <table className="table">
                  <thead>
                    <tr>
                      <th>Product</th>
                      <th className="num">In stock</th>
                      <th className="num hide-860">Minimum</th>
                      <th className="num hide-860">Reorder at</th>
                      <th className="num hide-1040">Sold, 30 days</th>
                      <th>Order</th>
                    </tr>
                  </thead>
                  <tbody>
                    {g.rows.map((r) => (
                      <tr key={r.productId}>
                        <td>
                          <button type="button" className="link-btn strong" onClick={() => go("product", { id: r.productId })}>
                            {r.name}
                          </button>
                        </td>
                        <td className="num">{r.sellable === 0 ? <span className="text-danger">Out</span> : formatCount(r.sellable)}</td>
                        <td className="num hide-860">{formatCount(r.minStock)}</td>
                        <td className="num hide-860">{formatCount(r.reorderLevel)}</td>
                        <td className="num hide-1040">{formatCount(r.sold30)}</td>
                        <td>
                          <div className="qty-cell">
                            <Input
                              className="num"
                              inputMode="numeric"
                              aria-label={"Order quantity for " + r.name}
                              value={q.qty[r.productId] ?? ""}
                              onChange={(e) => type(r.productId, e.target.value)}
                            />
                            <span className="muted small">{orderUnitText(r)}</span>
                          </div>
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            </section>
          ))
        )}
      </LoadState>
      <p className="muted small">Quantities in stock are in each product's smallest unit.</p>
    </div>
  );
}
