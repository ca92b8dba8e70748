// Every bill of a period with a search; one bill opens in a drawer with its
// receipt, from where it is reprinted, printed on A4 or returned.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { Printer, ReceiptText, Search, Undo2, User } from "lucide-react";
import { useState } from "react";
import { formatMoney, formatWhen } from "../shared/format";
import { useDebounced } from "../shared/hooks";
import { go } from "../shared/store";
import { Badge, Button, EmptyState, Field, Input, Segmented } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { Drawer } from "../shared/widgets/Modal";
import { formatPaymentMethods, historySummary, periodRange, todayLocal, type Period } from "./bill";
import { InvoiceA4 } from "./InvoiceA4";
import { PrintPortal } from "./PrintPortal";
import { printSaleReceipt } from "./printing";
import { billKeys, salesCommands } from "./queries";
import { ReceiptPreview } from "./ReceiptPreview";
import { ReturnDialog } from "./ReturnDialog";
import "./sales.css";

const PERIODS: [Period, string][] = [
  ["today", "Today"],
  ["yesterday", "Yesterday"],
  ["7", "7 days"],
  ["30", "30 days"],
  ["custom", "Custom"],
];

export function SalesHistoryScreen({ open: openParam }: { open?: string }) {
  const today = todayLocal();
  const [period, setPeriod] = useState<Period>("today");
  const [from, setFrom] = useState(today);
  const [to, setTo] = useState(today);
  const [text, setText] = useState("");
  const [openId, setOpenId] = useState<string | null>(openParam || null);
  const [returnFor, setReturnFor] = useState<string | null>(null);
  const [printing, setPrinting] = useState(false);
  const search = useDebounced(text, 200);
  const range = periodRange(period, today, from, to);

  const list = useQuery({
    queryKey: billKeys.list(range.from, range.to, search),
    queryFn: () => salesCommands.listSales({ from: range.from, to: range.to, q: search }),
    placeholderData: keepPreviousData,
  });
  const bill = useQuery({
    queryKey: billKeys.sale(openId ?? ""),
    queryFn: () => salesCommands.sale(openId!),
    enabled: !!openId,
  });
  const sale = bill.data;
  const rows = list.data?.rows ?? [];

  const closeReturn = () => {
    setReturnFor(null);
    void list.refetch();
    if (openId) void bill.refetch();
  };

  return (
    <div className="page">
      <header className="page-head row-between">
        <div>
          <h1>Sales history</h1>
          <p className="muted">Every bill from this branch. Returns are linked to the original bill.</p>
        </div>
        <Button onClick={() => setReturnFor("")}>
          <Undo2 size={16} aria-hidden /> Return items
        </Button>
      </header>
      <div className="toolbar hist-filters">
        <div className="icon-input grow">
          <Search size={16} aria-hidden />
          <input
            className="input"
            aria-label="Search bills"
            placeholder="Bill number, customer, phone, amount or serial / IMEI"
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
        </div>
        <Segmented<Period> label="Period" value={period} options={PERIODS} onChange={setPeriod} />
        {period === "custom" && (
          <>
            <Field label="From">{(id) => <Input id={id} type="date" value={from} onChange={(e) => setFrom(e.target.value)} />}</Field>
            <Field label="To">{(id) => <Input id={id} type="date" value={to} onChange={(e) => setTo(e.target.value)} />}</Field>
          </>
        )}
      </div>
      <div className="panel panel-scroll">
        <LoadState
          failed={list.isError && !list.data}
          error={list.error}
          retry={() => list.refetch()}
          data={list.data}
          box="pad"
          empty={
            rows.length === 0 && (
              <EmptyState
                icon={<ReceiptText size={28} />}
                title="No bills in this period"
                text={search.trim() !== "" ? "Nothing matches the search." : "Bills appear here as soon as they are paid."}
              />
            )
          }
        >
          {() => (
            <table className="table hist-table">
              <thead>
                <tr>
                  <th>Time</th>
                  <th>Bill</th>
                  <th>Customer</th>
                  <th className="num hide-860">Items</th>
                  <th>Payment</th>
                  <th className="hide-1040">Cashier</th>
                  <th className="num">Total</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((r) => {
                  const methods = formatPaymentMethods(r.methods);
                  return (
                    <tr key={r.id} className={r.id === openId ? "selected" : ""} onClick={() => setOpenId(r.id)}>
                      <td className="nowrap">{formatWhen(r.createdAt)}</td>
                      <td className="mono">{r.invoiceNo}</td>
                      <td>{r.customerName ?? <span className="muted">Walk-in</span>}</td>
                      <td className="num hide-860">{r.items}</td>
                      <td>
                        <span className="row wrap gap-4">
                          <Badge kind={r.methods.includes("account") ? "warn" : undefined}>{methods}</Badge>
                          {r.returned > 0 && (
                            <Badge kind="info" title="Partly or fully returned">
                              Returned {formatMoney(r.returned)}
                            </Badge>
                          )}
                        </span>
                      </td>
                      <td className="hide-1040">{r.userName}</td>
                      <td className="num strong">{formatMoney(r.total)}</td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          )}
        </LoadState>
      </div>
      {list.data && <p className="muted small hist-summary">{historySummary(list.data, formatMoney)}</p>}

      <Drawer
        open={!!openId}
        onClose={() => setOpenId(null)}
        title={sale?.invoiceNo ?? "Bill"}
        sub={sale ? `${formatWhen(sale.createdAt)} · ${sale.userName}` : undefined}
        footer={
          sale && (
            <>
              <Button onClick={() => printSaleReceipt(sale.id, false)}>
                <Printer size={16} aria-hidden /> Reprint
              </Button>
              <Button title="Full-page invoice for any printer, or Save as PDF" onClick={() => setPrinting(true)}>
                A4 invoice
              </Button>
              <Button onClick={() => setReturnFor(sale.invoiceNo)}>
                <Undo2 size={16} aria-hidden /> Return items
              </Button>
              <span className="grow" />
              {sale.customerId && (
                <Button variant="ghost" onClick={() => go("customer", { id: sale.customerId! })}>
                  <User size={16} aria-hidden /> Customer
                </Button>
              )}
            </>
          )
        }
      >
        <LoadState failed={bill.isError && !sale} error={bill.error} retry={() => bill.refetch()} data={sale}>
          {(sale) => (
            <>
              {sale.returnsTotal > 0 && (
                <div>
                  <Badge kind="info">Refunded {formatMoney(sale.returnsTotal)}</Badge>
                </div>
              )}
              {sale.approvedBy && (
                <dl className="kv">
                  <dt>Approved by</dt>
                  <dd>{sale.approvedBy}</dd>
                </dl>
              )}
              <ReceiptPreview sale={sale} />
            </>
          )}
        </LoadState>
      </Drawer>
      <ReturnDialog open={returnFor !== null} invoice={returnFor ?? ""} onClose={closeReturn} />
      {printing && sale && (
        <PrintPortal onDone={() => setPrinting(false)}>
          <InvoiceA4 sale={sale} />
        </PrintPortal>
      )}
    </div>
  );
}
