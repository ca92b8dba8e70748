// Home: today against a typical day, what needs attention, where the money is.
import { ArrowDownRight, ArrowUpRight, Info, PackagePlus, ShoppingCart, Truck } from "lucide-react";
import type { ReactNode } from "react";
import type { Dashboard } from "./dashboard";
import { useDashboard } from "./queries";
import { formatMoney, formatMoneyShort, formatTime, firstName, plural } from "../shared/format";
import { go, useAppStore, usePermissions } from "../shared/store";
import { Badge, Button, EmptyState, Kbd } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { formatPaymentMethods } from "../sales";
import { AlertMark } from "./AlertMark";
import { useAlerts } from "./alerts";
import { DayChart } from "./DayChart";
import { WEEKDAYS, billsNote, dateLine, greeting, marginText, projection, projectionNote, rupeesFigure, versusText, versusTypical } from "./home";
import "./reports.css";

export function HomeScreen() {
  const q = useDashboard();
  const can = usePermissions();
  const session = useAppStore((s) => s.session);
  const status = useAppStore((s) => s.status);
  const now = new Date();
  return (
    <div className="page home">
      <header className="page-head row-between">
        <div>
          <p className="muted">{dateLine(now, status?.branchName)}</p>
          <h1>
            {greeting(now)}, {firstName(session?.name ?? "")}
          </h1>
        </div>
        <div className="toolbar">
          {can("receive_purchases") && (
            <Button onClick={() => go("receive")}>
              <Truck size={16} aria-hidden /> Receive stock
            </Button>
          )}
          {can("sell") && (
            <Button variant="primary" onClick={() => go("pos")}>
              <ShoppingCart size={16} aria-hidden /> New sale <Kbd>F1</Kbd>
            </Button>
          )}
        </div>
      </header>
      <LoadState
        failed={q.isError}
        error={q.error}
        retry={() => void q.refetch()}
        data={q.data}
        rows={8}
        empty={
          q.data?.products === 0 && (
            <div className="panel">
              <EmptyState
                icon={<PackagePlus size={32} />}
                title="Add your products to start selling"
                text="Products can be added one by one, or while receiving your first supplier bill, which also records batches and expiry dates."
                action={
                  can("edit_products") ? (
                    <>
                      <Button variant="primary" onClick={() => go("product-edit")}>
                        Add a product
                      </Button>
                      <Button onClick={() => go("receive")}>Receive a supplier bill</Button>
                    </>
                  ) : undefined
                }
              />
            </div>
          )
        }
      >
        {(d) => <HomeBody d={d} now={now} />}
      </LoadState>
    </div>
  );
}

function Figure({ label, value, note, info }: { label: string; value: string; note: ReactNode; info?: string }) {
  return (
    <div className="home-figure">
      <div className="muted small">
        {label}
        {info && (
          <span className="figure-info" title={info}>
            <Info size={13} aria-label={info} />
          </span>
        )}
      </div>
      <div className="home-figure-value">{value}</div>
      <div className="muted small">{note}</div>
    </div>
  );
}

function HomeBody({ d, now }: { d: Dashboard; now: Date }) {
  const can = usePermissions();
  const alerts = useAlerts();
  const weekday = WEEKDAYS[now.getDay()];
  const versus = versusTypical(d.sales, d.typicalByNow);
  const projected = projection(d);
  const moneyPanel = can("view_profit") || can("customers") || can("suppliers");
  return (
    <>
      <section className="panel home-figures" aria-label="Today">
        <Figure
          label="Sales today"
          value={rupeesFigure(d.sales)}
          note={
            versus === null ? (
              versusText(null, weekday)
            ) : (
              <span className={versus >= 0 ? "up" : "down"}>
                {versus >= 0 ? <ArrowUpRight size={13} aria-hidden /> : <ArrowDownRight size={13} aria-hidden />}
                {versusText(versus, weekday)}
              </span>
            )
          }
        />
        <Figure
          label="Gross profit"
          info="Sales minus the cost of what was sold, at the cost of each batch"
          value={d.profit === null ? "—" : rupeesFigure(d.profit)}
          note={d.profit === null ? "Hidden for your role" : marginText(d.profit, d.sales, d.returns)}
        />
        <Figure label="Bills" value={String(d.bills)} note={billsNote(d.sales, d.bills, d.returnCount)} />
        <Figure
          label="Cash in drawer"
          value={d.cashExpected === null ? "—" : rupeesFigure(d.cashExpected)}
          note={d.cashExpected === null ? "No shift open on this computer" : "Expected · your shift"}
        />
      </section>

      <section className="panel" aria-label="Sales through the day">
        <div className="row-between home-chart-head">
          <h2>Sales through the day</h2>
          <div className="chart-legend small">
            <span className="legend-today">Today</span>
            {d.typicalDays !== 0 && (
              <span className="legend-typical">
                Typical {weekday} (last {d.typicalDays} weeks)
              </span>
            )}
          </div>
        </div>
        <p className="muted small">{projectionNote(projected)}</p>
        <DayChart d={d} />
      </section>

      <div className="home-grid">
        <section className="panel" aria-label="Needs attention">
          <div className="row-between">
            <h2>Needs attention</h2>
            <span className="muted small">Most urgent first</span>
          </div>
          {alerts.length === 0 ? (
            <EmptyState title="Nothing needs attention" text="Expiry, low stock, refills and payments due will show here." />
          ) : (
            <ul className="alert-list">
              {alerts.map((a) => (
                <li key={a.key} className="alert-row">
                  <AlertMark severity={a.severity} />
                  <span className="alert-texts">
                    <span className="alert-title">{a.title}</span>
                    {a.sub && <span className="alert-sub">{a.sub}</span>}
                  </span>
                  <Button size="sm" onClick={() => go(a.route, a.params)}>
                    {a.action}
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </section>

        <section className="panel" aria-label="Selling most today">
          <div className="row-between">
            <h2>Selling most today</h2>
            {can("reports") && (
              <Button size="sm" variant="ghost" onClick={() => go("reports")}>
                Reports
              </Button>
            )}
          </div>
          {d.top.length === 0 ? (
            <p className="muted home-none">No sales yet today.</p>
          ) : (
            <ul className="home-list">
              {d.top.map((t) => (
                <li key={t.productId}>
                  <button type="button" className="home-row" onClick={() => go("product", { id: t.productId })}>
                    <span className="home-row-main">
                      <span className="home-row-title">{t.name}</span>
                      {t.generic && <span className="muted small">{t.generic}</span>}
                    </span>
                    <span className="muted small">{plural(t.qtyBase, t.baseUnit.toLowerCase())}</span>
                    <span className="num">{formatMoney(t.revenue)}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>

        <section className="panel" aria-label="Latest sales">
          <div className="row-between">
            <h2>Latest sales</h2>
            <Button size="sm" variant="ghost" onClick={() => go("sales")}>
              All sales
            </Button>
          </div>
          {d.latest.length === 0 ? (
            <p className="muted home-none">Bills appear here as soon as they are paid.</p>
          ) : (
            <ul className="home-list">
              {d.latest.map((s) => (
                <li key={s.id}>
                  <button type="button" className="home-row" onClick={() => go("sales", { open: s.id })}>
                    <span className="muted small home-time">{formatTime(s.createdAt)}</span>
                    <span className="home-row-main">
                      <span className="home-row-title">{s.customerName ?? "Walk-in"}</span>
                      <span className="muted small">
                        {s.invoiceNo} · {plural(s.items, "item")}
                      </span>
                    </span>
                    <span className="home-methods">{s.methods && <Badge>{formatPaymentMethods(s.methods)}</Badge>}</span>
                    <span className="num">{formatMoney(s.total)}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>

        {moneyPanel && (
          <section className="panel" aria-label="Money position">
            <h2>Money position</h2>
            <dl className="money-pos">
              <div>
                <dt>Customers owe you</dt>
                <dd>{formatMoney(d.receivablesTotal)}</dd>
                <dd className="muted small">{plural(d.receivables.length, "credit account")}</dd>
              </div>
              <div>
                <dt>You owe suppliers</dt>
                <dd>{formatMoney(d.payablesTotal)}</dd>
                <dd className="muted small">{d.payablesDue7 !== 0 ? `${formatMoney(d.payablesDue7)} due within 7 days` : "Nothing due this week"}</dd>
              </div>
              <div>
                <dt>Stock value at cost</dt>
                <dd>{d.stockValue === null ? "—" : formatMoneyShort(Math.round(d.stockValue))}</dd>
                <dd className="muted small">{plural(d.products, "product")}</dd>
              </div>
              <div>
                <dt>Expenses this month</dt>
                <dd>{d.expensesMonth === null ? "—" : formatMoney(d.expensesMonth)}</dd>
                <dd className="muted small">Rent, bills, salaries and more</dd>
              </div>
            </dl>
          </section>
        )}
      </div>
    </>
  );
}
