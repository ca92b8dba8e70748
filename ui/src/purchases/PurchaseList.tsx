// Purchases: open orders first, then drafts, then received bills, with a status filter and a search.
import { useState } from "react";
import { ClipboardList, PackagePlus, Truck } from "lucide-react";
import { useDebounced } from "../shared/hooks";
import { formatDate, formatMoney } from "../shared/format";
import { go, usePermissions } from "../shared/store";
import { Button, EmptyState, SearchBox, Segmented } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { PurchaseStatusBadge } from "./display";
import { usePurchases } from "./queries";
import { purchaseDate, purchaseRoute } from "./suppliers";
import "./purchases.css";

type Filter = "all" | "orders" | "received";
const FILTERS: [Filter, string][] = [
  ["all", "All"],
  ["orders", "Open orders"],
  ["received", "Received bills"],
];

export function PurchaseList() {
  const can = usePermissions();
  const receiver = can("receive_purchases");
  const [status, setStatus] = useState<Filter>("all");
  const [text, setText] = useState("");
  const q = useDebounced(text, 200);
  const list = usePurchases(status, q);
  const rows = list.data;

  return (
    <div className="page">
      <header className="row-between">
        <div>
          <h1>Purchases</h1>
          <p className="muted">Order from suppliers, receive stock with batch and expiry, and keep supplier bills in one place.</p>
        </div>
        {receiver && (
          <div className="toolbar">
            <Button onClick={() => go("reorder")}>Reorder low stock</Button>
            <Button onClick={() => go("order")}>
              <ClipboardList size={16} aria-hidden />
              New order
            </Button>
            <Button variant="primary" onClick={() => go("receive")}>
              <Truck size={16} aria-hidden />
              Receive stock
            </Button>
          </div>
        )}
      </header>
      <div className="toolbar">
        <Segmented value={status} options={FILTERS} onChange={setStatus} label="Show" />
        <SearchBox label="Search purchases" placeholder="Number, supplier or supplier invoice" value={text} onChange={setText} />
      </div>
      <div className="panel panel-scroll">
        <LoadState
          failed={list.isError}
          error={list.error}
          retry={() => list.refetch()}
          data={rows}
          rows={8}
          box="pad"
          empty={
            rows?.length === 0 && (
              <EmptyState
                icon={<PackagePlus size={32} />}
                title="No purchases yet"
                text="When stock arrives, enter the supplier bill here with batch numbers and expiry dates. Stock and the supplier balance update together."
                action={
                  receiver ? (
                    <Button variant="primary" onClick={() => go("receive")}>
                      Receive a supplier bill
                    </Button>
                  ) : undefined
                }
              />
            )
          }
        >
          {(rows) => (
            <table className="table pur-table">
              <thead>
                <tr>
                  <th>Number</th>
                  <th>Supplier</th>
                  <th className="hide-860">Supplier invoice</th>
                  <th className="hide-1040">Date</th>
                  <th>Status</th>
                  <th className="num">Amount</th>
                  <th className="cell-action" aria-label="Actions" />
                </tr>
              </thead>
              <tbody>
                {rows.map((p) => (
                  <tr key={p.id} className="clickable" onClick={() => go(...purchaseRoute(p))}>
                    <td className="mono nowrap">{p.number}</td>
                    <td>{p.supplierName}</td>
                    <td className="hide-860">{p.supplierInvoiceNo ?? "—"}</td>
                    <td className="hide-1040 nowrap">{formatDate(purchaseDate(p))}</td>
                    <td>
                      <PurchaseStatusBadge status={p.status} />
                      {p.status === "ordered" && p.expectedDate && <div className="muted small">Expected {formatDate(p.expectedDate)}</div>}
                    </td>
                    <td className="num nowrap">{formatMoney(p.total)}</td>
                    <td className="cell-action">
                      {p.status === "ordered" && receiver && (
                        <Button
                          size="sm"
                          variant="primary"
                          onClick={(e) => {
                            e.stopPropagation();
                            go("receive", { id: p.id });
                          }}
                        >
                          Receive
                        </Button>
                      )}
                    </td>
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
