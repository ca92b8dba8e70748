// The inventory list: tabs with counts, search and category, one page of rows, and the row drawer.
import { memo, useEffect, useState } from "react";
import { ChevronLeft, ChevronRight, Package, Plus, Tag, Truck } from "lucide-react";
import { useDebounced } from "../shared/hooks";
import { formatCount, formatMoney, formatMoneyShort, plural } from "../shared/format";
import { ImportButton } from "../import";
import { go, usePermissions } from "../shared/store";
import { Badge, Button, Callout, EmptyState, SearchBox, Tabs } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { AdjustStockDialog } from "./AdjustStockDialog";
import { LabelsDialog } from "../shared/slots";
import { ExpiryBadge, ProductBadges, defaultUnitOf, formatStock, productLabel } from "./display";
import { ProductDrawer } from "./ProductDrawer";
import { PAGE_SIZE, useCategories, useProductList } from "./queries";
import { StockTabs } from "./StockTabs";
import { stockBarPct, stockStatus, unitCost, unitMargin } from "./stock";
import type { InventoryTab, Product } from "./types";
import "./products.css";

const TABS: [InventoryTab, string][] = [
  ["all", "All"],
  ["low", "Low stock"],
  ["out", "Out of stock"],
  ["expiring", "Expiring ≤ 90 days"],
  ["rx", "Prescription"],
  ["controlled", "Controlled"],
];

/** One page holds `pageSize` rows (500 unless a test asks for fewer). */
export function InventoryScreen({ pageSize = PAGE_SIZE }: { pageSize?: number } = {}) {
  const can = usePermissions();
  const profit = can("view_profit");
  const [tab, setTab] = useState<InventoryTab>("all");
  const [text, setText] = useState("");
  const [category, setCategory] = useState("");
  const [page, setPage] = useState(0);
  const [openId, setOpenId] = useState<string | null>(null);
  const [adjustId, setAdjustId] = useState<string | null>(null);
  const [labels, setLabels] = useState(false);
  const q = useDebounced(text, 200);
  const [pageQ, setPageQ] = useState(q);
  // A new search starts again on the first page.
  if (pageQ !== q) {
    setPageQ(q);
    setPage(0);
  }
  const list = useProductList({ tab, q, category, limit: pageSize, offset: page * pageSize });
  const categories = useCategories();
  const data = list.data;
  const rows = data?.rows ?? [];
  const open = rows.find((r) => r.id === openId) ?? null;
  // Without a search or category the tab's count says whether another page follows.
  const known = data && q.trim() === "" && category === "" ? data.counts?.[tab] : undefined;
  const more = known !== undefined ? (page + 1) * pageSize < known : rows.length === pageSize;

  const choose = (t: InventoryTab) => {
    setTab(t);
    setPage(0);
  };

  return (
    <div className="page">
      <header className="row-between">
        <div>
          <h1>Inventory</h1>
          <p className="muted">
            {data ? plural(data.total, "product") + (profit ? ` · ${formatMoneyShort(Math.round(data.stockValue))} at cost` : "") : "\u00a0"}
          </p>
        </div>
        <div className="toolbar">
          <Button onClick={() => setLabels(true)}>
            <Tag size={16} aria-hidden />
            Labels
          </Button>
          <ImportButton kind="products" />
          {can("receive_purchases") && (
            <Button onClick={() => go("receive")}>
              <Truck size={16} aria-hidden />
              Receive stock
            </Button>
          )}
          {can("edit_products") && (
            <Button variant="primary" onClick={() => go("product-edit")}>
              <Plus size={16} aria-hidden />
              Add product
            </Button>
          )}
        </div>
      </header>
      <StockTabs current="inventory" />
      <div className="inv-tabs">
        <Tabs value={tab} onChange={choose} tabs={TABS.map(([k, label]) => [k, label, data?.counts?.[k]])} />
      </div>
      <div className="toolbar">
        <SearchBox label="Search products" placeholder="Brand, generic, barcode, SKU" autoFocus value={text} onChange={setText} />
        <select
          className="input select"
          aria-label="Category"
          value={category}
          onChange={(e) => {
            setCategory(e.target.value);
            setPage(0);
          }}
        >
          <option value="">All categories</option>
          {(categories.data ?? []).map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
      </div>
      {tab === "low" && (data?.counts?.low ?? 0) > 0 && can("receive_purchases") && (
        <Callout
          kind="info"
          action={
            <Button variant="primary" size="sm" onClick={() => go("reorder")}>
              Suggested order
            </Button>
          }
        >
          Suggested quantities cover the reorder level plus about a week of sales, rounded up to the supplier's pack.
        </Callout>
      )}
      <div className="panel panel-scroll">
        <LoadState
          failed={list.isError && !data}
          error={list.error}
          retry={() => list.refetch()}
          data={data}
          rows={8}
          box="pad"
          empty={
            data && rows.length === 0 && (
              data.total > 0 ? (
                <EmptyState icon={<Package size={32} />} title="No products match" text="Clear the search or choose another tab." />
              ) : (
                <EmptyState
                  icon={<Package size={32} />}
                  title="No products yet"
                  text="Add products one by one, or while receiving a supplier bill."
                  action={can("edit_products") ? <Button variant="primary" onClick={() => go("product-edit")}>Add product</Button> : undefined}
                />
              )
            )
          }
        >
          {() => <ProductTable rows={rows} profit={profit} selected={openId} onOpen={setOpenId} />}
        </LoadState>
      </div>
      {data && (page > 0 || more) && (
        <div className="pager">
          <span className="muted">
            Rows {formatCount(page * pageSize + 1)}–{formatCount(page * pageSize + rows.length)}
          </span>
          <Button size="sm" disabled={page === 0} onClick={() => setPage(page - 1)}>
            <ChevronLeft size={16} aria-hidden />
            Previous
          </Button>
          <Button size="sm" disabled={!more} busy={list.isFetching} onClick={() => setPage(page + 1)}>
            Next
            <ChevronRight size={16} aria-hidden />
          </Button>
        </div>
      )}
      <ProductDrawer product={open} onClose={() => setOpenId(null)} onAdjust={(id) => setAdjustId(id)} />
      <AdjustStockDialog productId={adjustId} onClose={() => setAdjustId(null)} />
      {labels && <LabelsDialog open onClose={() => setLabels(false)} products={open ? [open] : []} />}
    </div>
  );
}

const ProductTable = memo(function ProductTable({
  rows,
  profit,
  selected,
  onOpen,
}: {
  rows: Product[];
  profit: boolean;
  selected: string | null;
  onOpen: (id: string) => void;
}) {
  const shown = useProgressive(rows);
  return (
    <table className="table inv-table">
      <thead>
        <tr>
          <th>Product</th>
          <th className="hide-1040">Category</th>
          <th>Stock</th>
          <th className="hide-860">Batches</th>
          {profit && <th className="num">Cost</th>}
          <th className="num">Price</th>
          {profit && <th className="num">Margin</th>}
          <th className="hide-1040">Supplier</th>
        </tr>
      </thead>
      <tbody>
        {shown.map((p) => (
          <ProductRow key={p.id} p={p} profit={profit} selected={p.id === selected} onOpen={onOpen} />
        ))}
      </tbody>
    </table>
  );
});

const FIRST_ROWS = 40;
const MORE_ROWS = 120;

/** The rows to draw now: a screenful at once, then the rest a chunk per task so the window stays responsive. */
function useProgressive<T>(rows: T[]): T[] {
  const [state, setState] = useState({ rows, count: FIRST_ROWS });
  const count = state.rows === rows ? state.count : FIRST_ROWS;
  if (state.rows !== rows) setState({ rows, count });
  useEffect(() => {
    if (count >= rows.length) return;
    const t = setTimeout(() => setState((s) => (s.rows === rows ? { rows, count: s.count + MORE_ROWS } : s)), 0);
    return () => clearTimeout(t);
  }, [rows, count]);
  return count >= rows.length ? rows : rows.slice(0, count);
}

const ProductRow = memo(function ProductRow({
  p,
  profit,
  selected,
  onOpen,
}: {
  p: Product;
  profit: boolean;
  selected: boolean;
  onOpen: (id: string) => void;
}) {
  const u = defaultUnitOf(p);
  const status = stockStatus(p);
  const margin = unitMargin(p);
  const sub = [p.generic, p.manufacturer].filter(Boolean).join(" · ");
  return (
    <tr className={"inv-row" + (selected ? " selected" : "")} onClick={() => onOpen(p.id)}>
      <td>
        <div className="row wrap">
          <button type="button" className="link-btn strong" onClick={() => onOpen(p.id)}>
            {productLabel(p)}
          </button>
          {p.dosageForm && <span className="muted">{p.dosageForm}</span>}
          <ProductBadges product={p} />
        </div>
        {sub && <div className="muted small">{sub}</div>}
      </td>
      <td className="hide-1040">{p.category ?? ""}</td>
      <td>
        <div className="row">
          <span className={status === "out" ? "text-danger" : ""}>{p.sellable === 0 ? "Out of stock" : formatStock(p, p.sellable)}</span>
          {status === "low" && <Badge kind="warn">Low</Badge>}
        </div>
        <div className={"stock-bar " + status}>
          <span style={{ width: `${stockBarPct(p)}%` }} />
        </div>
      </td>
      <td className="hide-860">
        <div className="row">
          {(p.batchCount ?? 0) > 0 && (
            <span>
              {p.batchCount}
              <span className="muted"> · </span>
            </span>
          )}
          {p.nextExp ? (
            <ExpiryBadge date={p.nextExp} />
          ) : (p.expiredQty ?? 0) > 0 ? (
            <Badge kind="danger">Only expired stock</Badge>
          ) : (
            <span className="muted">—</span>
          )}
        </div>
      </td>
      {profit && <td className="num">{formatMoney(unitCost(p))}</td>}
      <td className="num">
        <div>{formatMoney(u?.price ?? 0)}</div>
        {u && <div className="muted small">per {u.name.toLowerCase()}</div>}
      </td>
      {profit && <td className="num">{margin === null ? "—" : `${margin}%`}</td>}
      <td className="hide-1040">
        <span className="ellipsis">{p.supplierName ?? ""}</span>
      </td>
    </tr>
  );
});
