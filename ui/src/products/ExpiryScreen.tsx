// Every batch in stock by how soon it expires, with the list to copy and the months ahead.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { CalendarClock } from "lucide-react";
import { daysFromToday, formatCount, formatDate, formatMoney, localDate, plural } from "../shared/format";
import { go, showToast, usePermissions } from "../shared/store";
import { Button, EmptyState } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { AdjustStockDialog } from "./AdjustStockDialog";
import { BUCKETS, byBucket, copyText, isBucket, monthTotals, rowName } from "./expiry";
import type { ExpiryBucket } from "./display";
import { productApi, productKeys } from "./queries";
import { StockTabs } from "./StockTabs";
import type { ExpiryRow } from "./types";
import "./products.css";

function whenText(date: string): string {
  const n = daysFromToday(date);
  if (n < 0) return `${plural(-n, "day")} ago`;
  if (n === 0) return "today";
  return `in ${plural(n, "day")}`;
}

export function ExpiryScreen({ bucket }: { bucket?: string }) {
  const can = usePermissions();
  const values = can("view_profit");
  const q = useQuery({ queryKey: productKeys.expiry, queryFn: productApi.expiryRows });
  const [selected, setSelected] = useState<ExpiryBucket>(isBucket(bucket) ? bucket : "d30");
  const [adjusting, setAdjusting] = useState<ExpiryRow | null>(null);
  const groups = byBucket(q.data ?? []);
  const shown = groups[selected];
  const info = BUCKETS.find((b) => b.key === selected)!;

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(copyText(shown));
      showToast(`Copied ${plural(shown.length, "batch")} as a table. Paste into Excel or WhatsApp.`);
    } catch {
      showToast("Could not copy. Select the table and copy it instead.", "warn");
    }
  };

  const months = monthTotals(q.data ?? [], values);
  const top = Math.max(1, ...months.map((m) => m.total));

  return (
    <div className="page">
      <header className="row-between">
        <div>
          <h1>Expiry &amp; batches</h1>
          <p className="muted">Every batch in stock with its expiry date. The counter always sells the batch that expires first.</p>
        </div>
        <Button disabled={shown.length === 0} onClick={copy}>
          Copy list
        </Button>
      </header>
      <StockTabs current="expiry" />
      <LoadState failed={q.isError && !q.data} error={q.error} retry={() => q.refetch()} data={q.data}>
        {() => (
          <>
            <div className="bucket-cards">
              {BUCKETS.map((b) => (
                <button key={b.key} type="button" className={"bucket-card" + (b.key === selected ? " on" : "")} aria-pressed={b.key === selected} onClick={() => setSelected(b.key)}>
                  <div className="row">
                    <span className={"dot dot-" + b.colour} />
                    {b.label}
                  </div>
                  <div className="bucket-count">
                    {formatCount(groups[b.key].length)} <span className="muted small">batches</span>
                  </div>
                  <div className="muted small">
                    {values && `${formatMoney(Math.round(groups[b.key].reduce((s, r) => s + r.value, 0)))} at cost · `}
                    {b.hint}
                  </div>
                </button>
              ))}
            </div>
            <div className="two-col wide-left">
              <section className="panel panel-scroll">
                <div className="row-between pad">
                  <h2 className="panel-title">{info.label}</h2>
                  <span className="muted">{plural(shown.length, "batch")}</span>
                </div>
                {shown.length === 0 ? (
                  <EmptyState icon={<CalendarClock size={28} />} title="Nothing here" text="No batches in this range. Expiry dates are entered once, when stock is received." />
                ) : (
                  <table className="table">
                    <thead>
                      <tr>
                        <th>Product</th>
                        <th>Batch</th>
                        <th>Expiry</th>
                        <th className="num">Quantity</th>
                        {values && <th className="num">Value</th>}
                        <th />
                      </tr>
                    </thead>
                    <tbody>
                      {shown.map((r) => (
                        <tr key={r.batchId}>
                          <td>
                            <button type="button" className="link-btn strong" onClick={() => go("product", { id: r.productId })}>
                              {rowName(r)}
                            </button>
                            <div className="muted small">{r.supplierName ?? "No supplier set"}</div>
                          </td>
                          <td className="mono">{r.batchNo}</td>
                          <td>
                            <div>{formatDate(r.expDate)}</div>
                            <div className="muted small">{whenText(r.expDate)}</div>
                          </td>
                          <td className="num">
                            {plural(r.qty, r.baseUnit.toLowerCase())}
                          </td>
                          {values && <td className="num">{formatMoney(Math.round(r.value))}</td>}
                          <td className="cell-action">
                            {can("adjust_stock") && selected !== "ok" && (
                              <Button size="sm" variant={selected === "expired" ? "default" : "ghost"} onClick={() => setAdjusting(r)}>
                                {selected === "expired" ? "Remove" : "Adjust"}
                              </Button>
                            )}
                          </td>
                        </tr>
                      ))}
                    </tbody>
                  </table>
                )}
              </section>
              <div className="stack">
                <section className="panel stack">
                  <h2 className="panel-title">{values ? "Value" : "Quantity"} expiring by month</h2>
                  <div className="bars months">
                    {months.map((m, i) => (
                      <span
                        key={m.month}
                        className={i === 0 ? "bar-danger" : i < 3 ? "bar-warn" : ""}
                        title={`${m.name}: ${values ? formatMoney(Math.round(m.total)) : formatCount(m.total)}`}
                        style={{ height: `${Math.max(2, (m.total / top) * 100)}%` }}
                      />
                    ))}
                  </div>
                  <div className="bar-labels">
                    {months.map((m) => (
                      <span key={m.month}>{m.name[0]}</span>
                    ))}
                  </div>
                  <p className="muted small">
                    {months[0].name} to {months[11].name}. Many distributors take returns a few months before expiry, so act on the amber months.
                  </p>
                </section>
                <section className="panel stack">
                  <h2 className="panel-title">How the counter picks a batch</h2>
                  <p className="muted">
                    When a product is added to a sale, the batch that expires soonest is chosen and shown on the line. Expired batches can't be sold. The cashier can switch
                    batch if the customer is holding a different box. Today is {formatDate(localDate())}.
                  </p>
                </section>
              </div>
            </div>
          </>
        )}
      </LoadState>
      <AdjustStockDialog productId={adjusting?.productId ?? null} batchId={adjusting?.batchId} onClose={() => setAdjusting(null)} />
    </div>
  );
}
