// One product in full: stock, next batch, units and prices, sales, batches, movements and purchases.
import { useState, type ReactNode } from "react";
import { ChevronRight, Package } from "lucide-react";
import { formatCount, formatDate, formatMoney, formatMonth, formatSigned, formatWhen, localDate, plural, pluralWord } from "../shared/format";
import { go, usePermissions } from "../shared/store";
import { Badge, Button, EmptyState, Tabs } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { AdjustStockDialog } from "./AdjustStockDialog";
import { ExpiryBadge, ProductBadges, defaultUnitOf, expiryBucket, formatStock, productLabel } from "./display";
import { daysOfStockLeft, movementLabel, nextBatchOut, priceMargin, salesDays } from "./page";
import { useProduct } from "./queries";
import { addToSale } from "../shared/cart/addToSale";
import type { ProductDetail } from "./types";
import "./products.css";

type Tab = "overview" | "batches" | "history" | "purchases";

export function ProductPage({ id }: { id: string }) {
  const q = useProduct(id);
  return (
    <LoadState failed={q.isError && !q.data} error={q.error} retry={() => q.refetch()} data={q.data} rows={8} box="page">
      {(d) => <ProductView d={d} />}
    </LoadState>
  );
}

const BUCKET_DOT = { expired: "danger", d30: "warn", d90: "warn", ok: "ok" } as const;

function ProductView({ d }: { d: ProductDetail }) {
  const can = usePermissions();
  const costs = can("view_profit");
  const [tab, setTab] = useState<Tab>("overview");
  const [adjusting, setAdjusting] = useState(false);
  const p = d.product;
  const today = localDate();
  const next = nextBatchOut(d.allBatches, today);
  const def = defaultUnitOf(p);
  const avg = p.avgCost ?? 0;
  const base = p.baseUnit.toLowerCase();
  const left = daysOfStockLeft(p);
  const stocked = d.allBatches.filter((b) => b.qty > 0);
  const chart = salesDays(d.dailySales, today);
  const hasAttrs = Object.keys(p.attributes ?? {}).length > 0 || !!p.variantOf;
  const sub = [p.generic, p.manufacturer].filter(Boolean).join(" · ");

  return (
    <div className="page">
      <nav className="crumbs">
        <button type="button" className="link-btn" onClick={() => go("inventory")}>
          Inventory
        </button>
        <ChevronRight size={14} aria-hidden />
        <span>{productLabel(p)}</span>
      </nav>
      <header className="row-between">
        <div className="stack tight">
          <div className="row wrap">
            <ProductBadges product={p} />
            {p.category && <Badge>{p.category}</Badge>}
            {p.rack && <Badge>Rack {p.rack}</Badge>}
            {p.active === false && <Badge kind="danger">Removed from list</Badge>}
          </div>
          <h1>
            {productLabel(p)} {p.dosageForm && <span className="muted">{p.dosageForm}</span>}
          </h1>
          <p className="muted">
            {sub}
            {p.barcode && (
              <>
                {sub && " · "}
                <span className="mono">{p.barcode}</span>
              </>
            )}
          </p>
        </div>
        <div className="toolbar">
          {can("adjust_stock") && <Button onClick={() => setAdjusting(true)}>Adjust stock</Button>}
          {can("edit_products") && hasAttrs && (
            <Button title="Same product in another size or colour" onClick={() => go("product-edit", { variantFrom: p.id })}>
              Another size / colour
            </Button>
          )}
          {can("edit_products") && <Button onClick={() => go("product-edit", { id: p.id })}>Edit</Button>}
          {can("sell") && p.sellable > 0 && (
            <Button variant="primary" onClick={() => addToSale(p)}>
              Add to sale
            </Button>
          )}
        </div>
      </header>

      <div className="facts">
        <Fact label="Sellable stock" danger={p.sellable < (p.minStock ?? 0)}>
          {p.sellable === 0 ? "Out of stock" : formatStock(p, p.sellable)}
        </Fact>
        <Fact label="Next batch out">{next ? next.batchNo + (next.expDate ? " · " + formatMonth(next.expDate) : "") : "—"}</Fact>
        <Fact label="Sold, last 30 days">{formatStock(p, p.sold30 ?? 0)}</Fact>
        <Fact label="Days of stock left">{left === null ? "—" : formatCount(left)}</Fact>
        {costs && def && <Fact label={"Margin per " + def.name.toLowerCase()}>{priceMargin(def.price, avg, def.factor)}%</Fact>}
      </div>

      <Tabs
        value={tab}
        onChange={setTab}
        tabs={[
          ["overview", "Overview"],
          ["batches", "Batches", d.allBatches.length],
          ["history", "Stock history"],
          ["purchases", "Purchases", d.purchases.length],
        ]}
      />

      {tab === "overview" && (
        <div className="two-col">
          <section className="panel stack">
            <h2 className="panel-title">Selling units &amp; prices</h2>
            <div className="table-scroll">
              <table className="table">
                <thead>
                  <tr>
                    <th>Unit</th>
                    <th>Contains</th>
                    {costs && <th className="num">Cost</th>}
                    <th className="num">Sale price</th>
                    <th className="num">Wholesale</th>
                    {costs && <th className="num">Margin</th>}
                  </tr>
                </thead>
                <tbody>
                  {p.units.map((u) => (
                    <tr key={u.id}>
                      <td>
                        <div className="row">
                          {u.name}
                          {u === def && <Badge kind="accent">Default</Badge>}
                        </div>
                      </td>
                      <td>
                        {plural(u.factor, base)}
                      </td>
                      {costs && <td className="num">{formatMoney(Math.round(avg * u.factor))}</td>}
                      <td className="num">{formatMoney(u.price)}</td>
                      <td className="num">{u.wholesalePrice ? formatMoney(u.wholesalePrice) : "—"}</td>
                      {costs && <td className="num">{priceMargin(u.price, avg, u.factor)}%</td>}
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
            <div className="row-between">
              <h3>Daily sales, 30 days</h3>
              <span className="muted small">{pluralWord(base)}</span>
            </div>
            <div className="bars" role="img" aria-label="Daily sales, 30 days">
              {chart.days.map((day) => (
                <span
                  key={day.date}
                  title={`${formatDate(day.date)}: ${formatCount(day.qty)}`}
                  style={{ height: `${Math.max(3, (day.qty / chart.scale) * 100)}%`, opacity: day.date === today ? 1 : day.qty > 0 ? 0.4 : 0.15 }}
                />
              ))}
            </div>
          </section>
          <section className="panel stack">
            <div className="row-between">
              <h2 className="panel-title">Batches in stock</h2>
              <span className="muted small">First expiry sells first</span>
            </div>
            {stocked.length === 0 ? (
              <EmptyState icon={<Package size={28} />} title="No stock on hand" text="Receive a purchase to add a batch." />
            ) : (
              <ul className="batch-list">
                {stocked.map((b) => (
                  <li key={b.id} className="row">
                    <span className={"dot dot-" + BUCKET_DOT[expiryBucket(b.expDate)]} />
                    <div className="grow">
                      <div className="row">
                        <span className="mono">{b.batchNo}</span>
                        {b === next && <Badge kind="accent">Sells next</Badge>}
                      </div>
                      <div className="muted small">
                        {b.mfgDate && `Made ${formatMonth(b.mfgDate)} · `}
                        {plural(b.qty, base)}
                      </div>
                    </div>
                    <ExpiryBadge date={b.expDate} />
                  </li>
                ))}
              </ul>
            )}
            <dl className="kv">
              <dt>Minimum stock</dt>
              <dd>{formatStock(p, p.minStock ?? 0)}</dd>
              <dt>Reorder level</dt>
              <dd>{formatStock(p, p.reorderLevel ?? 0)}</dd>
              <dt>Usual supplier</dt>
              <dd>{p.supplierName || "—"}</dd>
              <dt>Prescription</dt>
              <dd>{p.rxRequired ? "Required" : "Not required"}</dd>
              <dt>Controlled</dt>
              <dd>{p.controlled || "No"}</dd>
              <dt>Allergy class</dt>
              <dd>{p.allergyClass || "—"}</dd>
              <dt>SKU</dt>
              <dd className="mono">{p.sku || "—"}</dd>
            </dl>
          </section>
        </div>
      )}

      {tab === "batches" && (
        <div className="panel panel-scroll">
          <table className="table">
            <thead>
              <tr>
                <th>Batch</th>
                <th>Manufactured</th>
                <th>Expiry</th>
                <th className="num">Quantity</th>
                {costs && <th className="num">Value at cost</th>}
              </tr>
            </thead>
            <tbody>
              {d.allBatches.map((b) => (
                <tr key={b.id}>
                  <td className="mono">{b.batchNo}</td>
                  <td>{formatDate(b.mfgDate)}</td>
                  <td>
                    <ExpiryBadge date={b.expDate} />
                  </td>
                  <td className="num">
                    {b.qty === 0 ? (
                      <span className="muted">Sold out</span>
                    ) : (
                      plural(b.qty, base)
                    )}
                  </td>
                  {costs && <td className="num">{formatMoney(Math.round(b.qty * (b.costPerBase ?? 0)))}</td>}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      {tab === "history" && (
        <div className="stack">
          <div className="panel panel-scroll">
            {d.movements.length === 0 ? (
              <EmptyState title="No stock movements yet." />
            ) : (
              <table className="table">
                <thead>
                  <tr>
                    <th>When</th>
                    <th>What</th>
                    <th>Reference</th>
                    <th>Batch</th>
                    <th className="num">Change</th>
                    <th className="hide-860">By</th>
                  </tr>
                </thead>
                <tbody>
                  {d.movements.map((m) => (
                    <tr key={m.id}>
                      <td>{formatWhen(m.createdAt)}</td>
                      <td>{movementLabel(m.kind)}</td>
                      <td>{m.reference || m.note || ""}</td>
                      <td className="mono">{m.batchNo}</td>
                      <td className={"num" + (m.qty > 0 ? " text-ok strong" : "")}>
                        {formatSigned(m.qty)}
                      </td>
                      <td className="hide-860">{m.userName ?? ""}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </div>
          <p className="muted small">Stock is a record of movements, so every number traces back to a sale, purchase, return or adjustment.</p>
        </div>
      )}

      {tab === "purchases" && (
        <div className="panel panel-scroll">
          {d.purchases.length === 0 ? (
            <EmptyState title="No purchases received for this product yet." />
          ) : (
            <table className="table">
              <thead>
                <tr>
                  <th>Date</th>
                  <th>Bill</th>
                  <th>Supplier</th>
                  <th>Batch</th>
                  <th className="num">Quantity</th>
                  <th className="num">Bonus</th>
                  {costs && <th className="num">Cost / unit</th>}
                </tr>
              </thead>
              <tbody>
                {d.purchases.map((l, i) => (
                  <tr key={l.purchaseId + i} className="clickable" onClick={() => go("receive", { id: l.purchaseId })}>
                    <td>{formatDate(l.date)}</td>
                    <td className="mono">{l.number}</td>
                    <td>{l.supplierName}</td>
                    <td className="mono">{l.batchNo ?? ""}</td>
                    <td className="num">
                      {plural(l.qty, l.unitName.toLowerCase())}
                    </td>
                    <td className="num">{l.bonus ? formatCount(l.bonus) : "—"}</td>
                    {costs && <td className="num">{formatMoney(l.unitCost)}</td>}
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      )}

      <AdjustStockDialog productId={adjusting ? p.id : null} onClose={() => setAdjusting(false)} />
    </div>
  );
}

function Fact({ label, danger, children }: { label: string; danger?: boolean; children: ReactNode }) {
  return (
    <div className="fact">
      <div className="fact-label">{label}</div>
      <div className={"fact-value" + (danger ? " text-danger" : "")}>{children}</div>
    </div>
  );
}
