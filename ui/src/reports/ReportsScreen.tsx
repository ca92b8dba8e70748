// Reports: a menu of kinds, a period, and the chosen report as figures,
// charts and tables that can be copied for a spreadsheet.
import { ChartBar, Copy } from "lucide-react";
import { useState, type ReactNode } from "react";
import { formatMoney, localDate } from "../shared/format";
import { useAppStore, usePermissions } from "../shared/store";
import { Button, EmptyState, Field, Input, Segmented } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { ExpiryBadge } from "../products";
import { methodName } from "../sales";
import { copyForExcel } from "./clipboard";
import { DailySalesChart } from "./DailySalesChart";
import { useBalances, useExpiryList, useReport, useSupplierList } from "./queries";
import {
  AS_OF_NOW,
  CONTROLLED_NOTE,
  PRESETS,
  categoryTable,
  customersReport,
  defaultCustom,
  expiryTable,
  initialKind,
  isBar,
  isWidget,
  kindFigures,
  kindLabel,
  kindTable,
  movementPanels,
  periodHeading,
  profitFigures,
  reportAvailable,
  reportGroups,
  reportPeriod,
  salesFigures,
  suppliersTable,
  type Cell,
  type Figure,
  type MovementResult,
  type Preset,
  type Table,
  type Totals,
} from "./reports";
import "./reports.css";

export function ReportsScreen({ report }: { report?: string }) {
  const can = usePermissions();
  const vertical = useAppStore((s) => s.status?.vertical);
  const [kind, setKind] = useState(() => initialKind(report, can));
  const [preset, setPreset] = useState<Preset>("30");
  const [custom, setCustom] = useState(defaultCustom);
  const { from, to } = reportPeriod(preset, localDate(), custom);
  const asOfNow = AS_OF_NOW.has(kind);
  return (
    <div className="page">
      <header className="page-head">
        <h1>Reports</h1>
        <p className="muted">Every report runs on this computer, so it works without internet.</p>
      </header>
      <div className="reports">
        <nav className="reports-menu panel" aria-label="Report kinds">
          {reportGroups(vertical).map((g) => (
            <div key={g.group} className="reports-group">
              <div className="settings-nav-heading">{g.group}</div>
              {g.kinds.map((k) => (
                <button
                  key={k.kind}
                  type="button"
                  className={"nav-entry" + (k.kind === kind ? " on" : "")}
                  aria-current={k.kind === kind ? "page" : undefined}
                  onClick={() => setKind(k.kind)}
                >
                  {k.label}
                </button>
              ))}
            </div>
          ))}
        </nav>
        <section className="panel reports-body" aria-label={kindLabel(kind)}>
          <div className="row-between reports-head">
            <div>
              <h2>{kindLabel(kind)}</h2>
              <p className="muted small">{asOfNow ? "As of now" : periodHeading(from, to)}</p>
            </div>
            {!asOfNow && (
              <div className="reports-period">
                <Segmented label="Period" value={preset} options={PRESETS} onChange={setPreset} />
                {preset === "custom" && (
                  <div className="reports-dates">
                    <Field label="From">
                      {(id) => <Input id={id} type="date" value={custom.from} onChange={(e) => setCustom((c) => ({ ...c, from: e.target.value }))} />}
                    </Field>
                    <Field label="To">
                      {(id) => <Input id={id} type="date" value={custom.to} onChange={(e) => setCustom((c) => ({ ...c, to: e.target.value }))} />}
                    </Field>
                  </div>
                )}
              </div>
            )}
          </div>
          <ReportView kind={kind} from={from} to={to} />
        </section>
      </div>
    </div>
  );
}

export function ReportView({ kind, from, to }: { kind: string; from: string; to: string }) {
  const can = usePermissions();
  const viewProfit = can("view_profit");
  if (!reportAvailable(kind, can)) return <EmptyState icon={<ChartBar size={28} />} title="Reports are hidden for your role" />;
  if (kind === "expiry") return <ExpiryReport viewProfit={viewProfit} />;
  if (kind === "customers") return <CustomersReport />;
  if (kind === "suppliers") return <SuppliersReport />;
  if (kind === "sales" || kind === "profit") return <TotalsReport kind={kind} from={from} to={to} viewProfit={viewProfit} />;
  if (kind === "movement") return <MovementReport from={from} to={to} viewProfit={viewProfit} />;
  return <RowsReport kind={kind} from={from} to={to} viewProfit={viewProfit} />;
}

function ExpiryReport({ viewProfit }: { viewProfit: boolean }) {
  const expiry = useExpiryList(true);
  return (
    <LoadState failed={expiry.isError} error={expiry.error} retry={() => void expiry.refetch()} data={expiry.data}>
      {(d) => <ReportTable table={expiryTable(d, viewProfit)} />}
    </LoadState>
  );
}

function CustomersReport() {
  const customers = useBalances(true);
  return (
    <LoadState failed={customers.isError} error={customers.error} retry={() => void customers.refetch()} data={customers.data}>
      {(d) => {
        const r = customersReport(d);
        if (!r) return <EmptyState title="No customer owes money." />;
        return (
          <>
            <ReportFigures figures={[r.figure]} />
            <ReportTable table={r.table} />
          </>
        );
      }}
    </LoadState>
  );
}

function SuppliersReport() {
  const suppliers = useSupplierList(true);
  return (
    <LoadState failed={suppliers.isError} error={suppliers.error} retry={() => void suppliers.refetch()} data={suppliers.data}>
      {(d) => {
        const t = suppliersTable(d);
        return t ? <ReportTable table={t} /> : <EmptyState title="Nothing owed to suppliers." />;
      }}
    </LoadState>
  );
}

/** The report's figures from the back end, with the loading and failed states every kind shares. */
function BackEndReport<T>({ kind, from, to, children }: { kind: string; from: string; to: string; children: (data: T) => ReactNode }) {
  const q = useReport<T>(kind, from, to, true);
  if (q.isError || !q.data) return <LoadState failed={q.isError} error={q.error} retry={() => void q.refetch()} loading rows={8} />;
  return <>{children(q.data)}</>;
}

function TotalsReport({ kind, from, to, viewProfit }: { kind: "sales" | "profit"; from: string; to: string; viewProfit: boolean }) {
  return (
    <BackEndReport<Totals> kind={kind} from={from} to={to}>
      {(t) => <TotalsView kind={kind} t={t} from={from} to={to} viewProfit={viewProfit} />}
    </BackEndReport>
  );
}

function MovementReport({ from, to, viewProfit }: { from: string; to: string; viewProfit: boolean }) {
  return (
    <BackEndReport<MovementResult> kind="movement" from={from} to={to}>
      {(m) => <MovementView m={m} viewProfit={viewProfit} />}
    </BackEndReport>
  );
}

function RowsReport({ kind, from, to, viewProfit }: { kind: string; from: string; to: string; viewProfit: boolean }) {
  return (
    <BackEndReport<{ rows?: Record<string, unknown>[] }> kind={kind} from={from} to={to}>
      {(data) => {
        const rows = Array.isArray(data.rows) ? data.rows : [];
        const table = kindTable(kind, rows, viewProfit);
        if (!table) return <EmptyState title="Choose a report." />;
        if (rows.length === 0) return <EmptyState title="Nothing in this period" text="Try a longer date range." />;
        const figures = kindFigures(kind, rows);
        return (
          <>
            {kind === "controlled" && <p className="muted">{CONTROLLED_NOTE}</p>}
            {figures.length > 0 && <ReportFigures figures={figures} />}
            <ReportTable table={table} />
          </>
        );
      }}
    </BackEndReport>
  );
}

function TotalsView({ kind, t, from, to, viewProfit }: { kind: string; t: Totals; from: string; to: string; viewProfit: boolean }) {
  const profit = kind === "profit" ? profitFigures(t) : null;
  const withProfit = kind === "profit" && t.profit !== null;
  return (
    <>
      {kind === "sales" && <ReportFigures figures={salesFigures(t)} />}
      {kind === "profit" && (profit ? <ReportFigures figures={profit} /> : <p className="muted">Profit is hidden for your role.</p>)}
      {t.bills !== 0 ? (
        <div className="report-section">
          <div className="row-between">
            <h3>Daily {kind === "profit" ? "sales and profit" : "sales"}</h3>
            <div className="chart-legend small">
              {kind === "profit" ? (
                <>
                  <span className="legend-profit">Profit</span>
                  <span className="legend-faint">Sales</span>
                </>
              ) : (
                <span className="legend-sales">Sales</span>
              )}
            </div>
          </div>
          <DailySalesChart days={t.daily ?? []} from={from} to={to} withProfit={withProfit} />
        </div>
      ) : (
        <EmptyState title="No sales in this period." />
      )}
      {(t.byCategory ?? []).length > 0 && (
        <div className="report-section">
          <ReportTable table={categoryTable(t.byCategory, viewProfit)} />
        </div>
      )}
      {(t.byMethod ?? []).length > 0 && (
        <div className="report-section">
          <h3>By payment method</h3>
          <ul className="method-list">
            {t.byMethod.map((m) => (
              <li key={m.method} className="row-between">
                <span>{methodName(m.method)}</span>
                <span className="num">{formatMoney(m.amount)}</span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </>
  );
}

function MovementView({ m, viewProfit }: { m: MovementResult; viewProfit: boolean }) {
  return (
    <div className="movement">
      {movementPanels(m, viewProfit).map((p) => (
        <section key={p.title} className="panel movement-panel" aria-label={p.title}>
          <h3>{p.title}</h3>
          <p className="muted small">{p.note}</p>
          {p.items.length === 0 ? (
            <p className="muted">None.</p>
          ) : (
            <ul className="movement-list">
              {p.items.map((i) => (
                <li key={i.id}>
                  <div className="home-row-title">{i.name}</div>
                  <div className="muted small">{i.line}</div>
                </li>
              ))}
            </ul>
          )}
        </section>
      ))}
    </div>
  );
}

export function ReportFigures({ figures }: { figures: Figure[] }) {
  return (
    <div className="report-figures">
      {figures.map(([label, value, note]) => (
        <div key={label} className="home-figure">
          <div className="muted small">{label}</div>
          <div className="home-figure-value">{value}</div>
          {note && <div className="muted small">{note}</div>}
        </div>
      ))}
    </div>
  );
}

export function ShareBar({ value, max }: { value: number; max: number }) {
  const pct = max > 0 ? Math.max(0, Math.min(100, (value / max) * 100)) : 0;
  return (
    <span className="share-bar" aria-hidden>
      <span style={{ width: `${pct}%` }} />
    </span>
  );
}

function CellView({ c }: { c: Cell }) {
  if (isBar(c))
    return (
      <span className="share-cell">
        <ShareBar value={c.bar} max={c.max} />
        {c.text && <span className="small muted">{c.text}</span>}
      </span>
    );
  if (isWidget(c)) return <ExpiryBadge date={c.date} />;
  return <>{c === null || c === undefined ? "" : String(c)}</>;
}

export function ReportTable({ table, copy = true }: { table: Table; copy?: boolean }) {
  const num = new Set(table.numeric);
  return (
    <div className="report-table">
      <div className="panel-scroll">
        <table className="table">
          <thead>
            <tr>
              {table.head.map((h, i) => (
                <th key={h} className={num.has(i) ? "num" : undefined}>
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {table.rows.map((r, ri) => (
              <tr key={ri}>
                {r.map((c, i) => {
                  const cls = [num.has(i) ? "num" : "", i === 0 ? "first-col" : ""].filter(Boolean).join(" ") || undefined;
                  return (
                    <td key={i} className={cls}>
                      <CellView c={c} />
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {copy && table.rows.length > 0 && (
        <div className="toolbar report-copy">
          <Button size="sm" onClick={() => void copyForExcel(table.head, table.rows)}>
            <Copy size={14} aria-hidden /> Copy for Excel
          </Button>
        </div>
      )}
    </div>
  );
}
