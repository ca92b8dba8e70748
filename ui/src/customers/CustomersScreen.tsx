// The list of customers with its search and filters.
import { useState } from "react";
import { Plus, Users } from "lucide-react";
import { formatDate, formatMoney, initials, plural } from "../shared/format";
import { useDebounced } from "../shared/hooks";
import { go, useAppStore } from "../shared/store";
import { Avatar, Badge, Button, EmptyState, SearchBox, Segmented } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { ImportButton } from "../import";
import { CustomerEditor } from "./CustomerEditor";
import { useCustomerList } from "./queries";
import type { Customer, CustomerFilter } from "./types";
import "../products/products.css";
import "./customers.css";

const FILTERS: [CustomerFilter, string][] = [
  ["all", "All"],
  ["balance", "Owes money"],
  ["refill", "Refill due"],
  ["wholesale", "Wholesale"],
];

export function initialFilter(param: string | undefined): CustomerFilter {
  return FILTERS.some(([f]) => f === param) ? (param as CustomerFilter) : "all";
}

/** What the customers on the list owe the shop in total (credit balances do not offset it). */
export function owedTotal(rows: Customer[]): number {
  return rows.reduce((sum, c) => sum + (c.balance > 0 ? c.balance : 0), 0);
}

export function CustomersScreen() {
  const params = useAppStore((s) => s.route.params);
  const [filter, setFilter] = useState<CustomerFilter>(() => initialFilter(params.filter));
  const [text, setText] = useState("");
  const [editor, setEditor] = useState<"new" | null>(params.new ? "new" : null);
  // "Add customer" from the palette while this screen is open comes back with the same parameters.
  const [seenParams, setSeenParams] = useState(params);
  if (seenParams !== params) {
    setSeenParams(params);
    if (params.new) setEditor("new");
  }
  const q = useDebounced(text.trim(), 200);
  const list = useCustomerList(filter, q);
  const rows = list.data;
  const owed = rows ? owedTotal(rows) : 0;

  return (
    <div className="page">
      <header className="row-between">
        <div>
          <h1>Customers</h1>
          <p className="muted">{rows ? plural(rows.length, "customer") + (owed > 0 ? ` · ${formatMoney(owed)} owed on credit` : "") : "\u00a0"}</p>
        </div>
        <div className="toolbar">
          <ImportButton kind="customers" />
          <Button variant="primary" onClick={() => setEditor("new")}>
            <Plus size={16} aria-hidden />
            Add customer
          </Button>
        </div>
      </header>
      <div className="toolbar">
        <SearchBox label="Search customers" placeholder="Name or phone" autoFocus value={text} onChange={setText} />
        <Segmented label="Filter" value={filter} options={FILTERS} onChange={setFilter} />
      </div>
      <div className="panel panel-scroll">
        <LoadState
          failed={list.isError && !rows}
          error={list.error}
          retry={() => list.refetch()}
          data={rows}
          rows={8}
          box="pad"
          empty={
            rows?.length === 0 && (
              q !== "" || filter !== "all" ? (
                <EmptyState icon={<Users size={32} />} title="No customers match" text="Try another search or filter." />
              ) : (
                <EmptyState
                  icon={<Users size={32} />}
                  title="No customers yet"
                  text="Customers are usually added at the counter with F3. Add regulars and credit accounts here."
                  action={
                    <Button variant="primary" onClick={() => setEditor("new")}>
                      Add customer
                    </Button>
                  }
                />
              )
            )
          }
        >
          {(rows) => <CustomerTable rows={rows} />}
        </LoadState>
      </div>
      <CustomerEditor customer={editor} onClose={() => setEditor(null)} onSaved={(c) => go("customer", { id: c.id })} />
    </div>
  );
}

export function CustomerNoteBadges({ c }: { c: Customer }) {
  return (
    <span className="cust-badges">
      {c.allergies && <Badge kind="danger">Allergy: {c.allergies}</Badge>}
      {c.refillDue && <Badge kind="warn">Refill due</Badge>}
      {c.priceTier === "wholesale" && <Badge kind="accent">Wholesale</Badge>}
      {c.tags.map((t, i) => (
        <Badge key={i + t}>{t}</Badge>
      ))}
    </span>
  );
}

function CustomerTable({ rows }: { rows: Customer[] }) {
  return (
    <table className="table cust-table">
      <thead>
        <tr>
          <th>Customer</th>
          <th className="hide-860">Notes</th>
          <th className="hide-1040">Last visit</th>
          <th className="hide-860 num">Visits</th>
          <th className="num">Balance</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((c) => (
          <tr key={c.id} onClick={() => go("customer", { id: c.id })}>
            <td>
              <div className="cust-who">
                <Avatar text={initials(c.name)} />
                <div className="cust-who-texts">
                  <button type="button" className="link-btn strong" onClick={(e) => { e.stopPropagation(); go("customer", { id: c.id }); }}>
                    {c.name}
                  </button>
                  <span className="muted small">{c.phone ?? "No phone"}</span>
                </div>
              </div>
            </td>
            <td className="hide-860">
              <CustomerNoteBadges c={c} />
            </td>
            <td className="hide-1040">{c.lastVisit ? formatDate(c.lastVisit) : "Never"}</td>
            <td className="hide-860 num">{c.visits}</td>
            <td className={"num" + (c.balance > 0 ? " money-owed" : " muted")}>{c.balance !== 0 ? formatMoney(c.balance) : "—"}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
