// Suppliers: what the shop owes and when, one supplier's account in a drawer, the editor and the payment dialog.
import { useState } from "react";
import { Factory, Plus } from "lucide-react";
import { formatDate, formatMoney, formatMoneyShort, plural } from "../shared/format";
import { usePermissions } from "../shared/store";
import { Badge, Button, EmptyState } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { useSuppliers } from "./queries";
import { dueBadge, supplierFigures, termsText } from "./suppliers";
import { SupplierDrawer } from "./supplier/SupplierDrawer";
import { SupplierEditor, type EditorTarget } from "./supplier/SupplierEditor";
import { SupplierPaymentDialog } from "./supplier/SupplierPaymentDialog";
import type { Supplier } from "./types";
import "./purchases.css";

export function SuppliersScreen({ open, isNew }: { open?: string; isNew?: boolean }) {
  const can = usePermissions();
  const list = useSuppliers();
  const [chosen, setChosen] = useState<string | null>(open ?? null);
  const [editor, setEditor] = useState<EditorTarget>(isNew ? "new" : null);
  const [paying, setPaying] = useState<Supplier | null>(null);
  const rows = list.data ?? [];
  const current = rows.find((s) => s.id === chosen) ?? null;
  const figures = supplierFigures(rows);
  const addButton = can("suppliers") ? (
    <Button variant="primary" onClick={() => setEditor("new")}>
      <Plus size={16} aria-hidden />
      Add supplier
    </Button>
  ) : null;

  return (
    <div className="page">
      <header className="row-between">
        <div>
          <h1>Suppliers</h1>
          <p className="muted">Distributors, what you owe them and when it's due.</p>
        </div>
        <div className="toolbar">{addButton}</div>
      </header>
      {rows.length > 0 && (
        <div className="facts">
          <Figure label="You owe" value={formatMoney(figures.owe)} sub={plural(figures.oweCount, "supplier")} />
          <Figure
            label="Due within 7 days"
            value={formatMoney(figures.due7)}
            sub={figures.due7Names.length > 0 ? figures.due7Names.join(", ") : "Nothing due"}
          />
          <Figure label="Bought this year" value={formatMoneyShort(figures.boughtYtd)} sub="Received bills" />
          <Figure label="Suppliers" value={String(figures.count)} sub="Active" />
        </div>
      )}
      <div className="panel panel-scroll">
        <LoadState
          failed={list.isError && !list.data}
          error={list.error}
          retry={() => list.refetch()}
          data={list.data}
          rows={6}
          box="pad"
          empty={
            rows.length === 0 && (
              <EmptyState
                icon={<Factory size={32} />}
                title="No suppliers yet"
                text="Add the distributors you buy from. Bills you receive are added to their balance automatically."
                action={addButton ?? undefined}
              />
            )
          }
        >
          {() => (
            <table className="table sup-table">
              <thead>
                <tr>
                  <th>Supplier</th>
                  <th className="hide-1040">Terms</th>
                  <th className="hide-1040">Last bill</th>
                  <th>Due</th>
                  <th className="num">Balance</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((s) => (
                  <SupplierRow key={s.id} s={s} selected={s.id === chosen} onOpen={() => setChosen(s.id)} />
                ))}
              </tbody>
            </table>
          )}
        </LoadState>
      </div>
      <SupplierDrawer
        supplier={current}
        onClose={() => setChosen(null)}
        onEdit={(s) => setEditor(s)}
        onPay={(s) => setPaying(s)}
      />
      <SupplierEditor target={editor} onClose={() => setEditor(null)} />
      <SupplierPaymentDialog supplier={paying} onClose={() => setPaying(null)} />
    </div>
  );
}

function Figure({ label, value, sub }: { label: string; value: string; sub: string }) {
  return (
    <div className="fact">
      <div className="fact-label">{label}</div>
      <div className="fact-value">{value}</div>
      <div className="muted small ellipsis-line">{sub}</div>
    </div>
  );
}

function SupplierRow({ s, selected, onOpen }: { s: Supplier; selected: boolean; onOpen: () => void }) {
  const sub = [s.contactPerson, s.phone].filter(Boolean).join(" · ");
  const due = dueBadge(s);
  return (
    <tr className={"clickable sup-row" + (selected ? " selected" : "")} onClick={onOpen}>
      <td>
        <button type="button" className="link-btn strong" onClick={onOpen}>
          {s.name}
        </button>
        {sub && <div className="muted small">{sub}</div>}
      </td>
      <td className="hide-1040">{termsText(s.termsDays)}</td>
      <td className="hide-1040">{formatDate(s.lastPurchase)}</td>
      <td>{due ? <Badge kind={due.kind ?? undefined}>{due.text}</Badge> : <span className="muted">—</span>}</td>
      <td className="num">{s.payable !== 0 ? <strong>{formatMoney(s.payable)}</strong> : <span className="muted">Settled</span>}</td>
    </tr>
  );
}
