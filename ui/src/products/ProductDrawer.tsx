// The inventory row drawer: a product's stock, batches and facts at a glance.
import { formatMoney, localDate, pluralWord } from "../shared/format";
import { go, usePermissions } from "../shared/store";
import { Drawer } from "../shared/widgets/Modal";
import { Badge, Button, Skeleton } from "../shared/widgets";
import { addToSale } from "../shared/cart/addToSale";
import { ExpiryBadge, ProductBadges, defaultUnitOf, formatStock, productLabel } from "./display";
import { useProduct } from "./queries";
import { stockedBatches } from "./stock";
import type { Product } from "./types";

export function unitsText(p: Product): string {
  return p.units.map((u) => `${u.name}${u.factor > 1 ? ` (${u.factor})` : ""} ${formatMoney(u.price)}`).join(" · ");
}

export function ProductDrawer({ product, onClose, onAdjust }: { product: Product | null; onClose: () => void; onAdjust: (id: string) => void }) {
  const can = usePermissions();
  const detail = useProduct(product?.id);
  if (!product) return null;
  const p = detail.data?.product ?? product;
  const u = defaultUnitOf(p);
  const sub = [p.generic, p.manufacturer, p.rack ? "Rack " + p.rack : null].filter(Boolean).join(" · ");
  const base = pluralWord(p.baseUnit.toLowerCase());
  const { rows, next } = stockedBatches(detail.data?.allBatches ?? [], localDate());
  return (
    <Drawer
      open
      onClose={onClose}
      title={
        <>
          {productLabel(p)} {p.dosageForm && <span className="muted">{p.dosageForm}</span>}
        </>
      }
      sub={sub || undefined}
      footer={
        <>
          {can("adjust_stock") && <Button onClick={() => onAdjust(p.id)}>Adjust</Button>}
          {can("edit_products") && <Button onClick={() => go("product-edit", { id: p.id })}>Edit</Button>}
          <span className="grow" />
          <Button variant="primary" onClick={() => go("product", { id: p.id })}>
            Open product
          </Button>
        </>
      }
    >
      {!detail.data ? (
        <Skeleton rows={6} />
      ) : (
        <div className="stack">
          <div className="row wrap">
            <ProductBadges product={p} />
            {p.category && <Badge>{p.category}</Badge>}
          </div>
          <div className="facts">
            <div className="fact">
              <div className="fact-label">Sellable stock</div>
              <div className={"fact-value" + (p.sellable < (p.minStock ?? 0) ? " text-danger" : "")}>
                {p.sellable === 0 ? "Out" : formatStock(p, p.sellable)}
              </div>
            </div>
            <div className="fact">
              <div className="fact-label">Price / {(u?.name ?? p.baseUnit).toLowerCase()}</div>
              <div className="fact-value">{formatMoney(u?.price ?? 0)}</div>
            </div>
          </div>
          <div>
            <div className="row-between">
              <h3>Batches</h3>
              <span className="muted small">Sold in this order</span>
            </div>
            {rows.length === 0 ? (
              <p className="muted">No stock on hand.</p>
            ) : (
              <ul className="batch-list">
                {rows.map((b) => (
                  <li key={b.id} className="row">
                    <span className="mono">{b.batchNo}</span>
                    {b === next && <Badge kind="accent">Next</Badge>}
                    <ExpiryBadge date={b.expDate} />
                    <span className="grow" />
                    <span>
                      {b.qty} {base}
                    </span>
                  </li>
                ))}
              </ul>
            )}
          </div>
          <dl className="kv">
            <dt>Units</dt>
            <dd>{unitsText(p)}</dd>
            <dt>Min / reorder</dt>
            <dd>
              {formatStock(p, p.minStock ?? 0)} / {formatStock(p, p.reorderLevel ?? 0)}
            </dd>
            <dt>Sold, 30 days</dt>
            <dd>{formatStock(p, p.sold30 ?? 0)}</dd>
            <dt>Barcode</dt>
            <dd className="mono">{p.barcode || "—"}</dd>
            <dt>Supplier</dt>
            <dd>{p.supplierName || "—"}</dd>
          </dl>
          {can("sell") && p.sellable > 0 && (
            <Button variant="primary" onClick={() => addToSale(p)}>
              Add to sale
            </Button>
          )}
        </div>
      )}
    </Drawer>
  );
}
