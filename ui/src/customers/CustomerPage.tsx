// One customer: who they are, what they owe, buy and have on prescription,
// and the actions that start from them.
import { useState } from "react";
import { ChevronRight } from "lucide-react";
import { go, usePermissions } from "../shared/store";
import { Tabs } from "../shared/widgets";
import { CustomerEditor } from "./CustomerEditor";
import { CustomerPaymentDialog } from "./CustomerPaymentDialog";
import { useCustomerDetail, useCustomerPrescriptions } from "./queries";
import { CustomerFacts } from "./customerPage/CustomerFacts";
import { CustomerHeader } from "./customerPage/CustomerHeader";
import { LedgerTable, RxTable, SalesTable } from "./customerPage/CustomerTables";
import { OverviewTab } from "./customerPage/OverviewTab";
import { LoadState } from "../shared/widgets/LoadState";
import "../products/products.css";
import "./customers.css";

type Tab = "overview" | "purchases" | "rx" | "ledger";

export function CustomerPage({ id }: { id: string }) {
  const can = usePermissions();
  const detail = useCustomerDetail(id);
  const rxList = useCustomerPrescriptions(id);
  const [tab, setTab] = useState<Tab>("overview");
  const [editing, setEditing] = useState(false);
  const [paying, setPaying] = useState(false);

  if (!detail.data) {
    return <LoadState failed={detail.isError} error={detail.error} retry={() => detail.refetch()} loading rows={8} box="page" />;
  }
  const data = detail.data;
  const c = data.customer;
  const prescriptions = rxList.data ?? [];

  return (
    <div className="page cust-page">
      <nav className="crumbs" aria-label="Breadcrumb">
        <button type="button" className="link-btn" onClick={() => go("customers")}>
          Customers
        </button>
        <ChevronRight size={14} aria-hidden />
        <span>{c.name}</span>
      </nav>
      <CustomerHeader c={c} onEdit={() => setEditing(true)} onPay={() => setPaying(true)} />
      <CustomerFacts c={c} />
      <Tabs
        value={tab}
        onChange={setTab}
        tabs={[
          ["overview", "Overview"],
          ["purchases", "Purchases", data.sales.length],
          ["rx", "Prescriptions", prescriptions.length],
          ["ledger", "Account", data.ledger.length],
        ]}
      />
      {tab === "overview" && <OverviewTab data={data} prescriptions={prescriptions} canSell={can("sell")} onAllRx={() => setTab("rx")} onEdit={() => setEditing(true)} />}
      {tab === "purchases" && <SalesTable rows={data.sales} />}
      {tab === "rx" && <RxTable rows={prescriptions} canSell={can("sell")} />}
      {tab === "ledger" && <LedgerTable data={data} />}
      <CustomerEditor customer={editing ? c : null} onClose={() => setEditing(false)} />
      <CustomerPaymentDialog customer={paying ? c : null} onClose={() => setPaying(false)} />
    </div>
  );
}
