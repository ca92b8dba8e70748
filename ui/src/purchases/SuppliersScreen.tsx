// Suppliers: what the shop owes and when, one supplier's account in a drawer, the editor and the payment dialog.
import { useState } from "react";
import { Factory, Plus, Truck } from "lucide-react";
import { showError } from "../shared/errors";
import { formatDate, formatDayMonth, formatMoney, formatMoneyShort, formatWhen, plural } from "../shared/format";
import { invalidateAll } from "../shared/queryClient";
import { go, showToast, usePermissions } from "../shared/store";
import { Badge, Button, EmptyState, Field, Input, MoneyInput, Segmented } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { Drawer, Modal } from "../shared/widgets/Modal";
import { parseMoney } from "../shared/format";
import { PurchaseStatusBadge } from "./display";
import { purchaseApi, usePurchases, useSupplierAccount, useSuppliers } from "./queries";
import {
  canSaveSupplier,
  dueBadge,
  ledgerLabel,
  payableText,
  paymentToast,
  purchaseDate,
  purchaseRoute,
  supplierFigures,
  supplierForm,
  supplierInput,
  supplierPurchases,
  termsChars,
  termsText,
  type SupplierForm,
} from "./suppliers";
import type { Supplier } from "./types";
import "./purchases.css";

type EditorTarget = null | "new" | Supplier;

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

function SupplierDrawer({
  supplier,
  onClose,
  onEdit,
  onPay,
}: {
  supplier: Supplier | null;
  onClose: () => void;
  onEdit: (s: Supplier) => void;
  onPay: (s: Supplier) => void;
}) {
  const can = usePermissions();
  const account = useSupplierAccount(supplier?.id ?? null);
  const bills = usePurchases("all", "", !!supplier, supplier?.id ?? null);
  if (!supplier) return <Drawer open={false} onClose={onClose} title="" />;
  const s = supplier;
  const ledger = account.data?.supplier.id === s.id ? account.data.ledger : [];
  const own = supplierPurchases(bills.data ?? [], s.id);
  const sub = (s.termsDays !== 0 ? `${s.termsDays}-day terms` : "Pays on delivery") + (s.phone ? " · " + s.phone : "");
  return (
    <Drawer
      open
      onClose={onClose}
      title={s.name}
      sub={sub}
      footer={
        <>
          {can("receive_purchases") && (
            <Button onClick={() => go("receive", { supplier: s.id })}>
              <Truck size={16} aria-hidden />
              Receive stock
            </Button>
          )}
          {can("suppliers") && <Button onClick={() => onEdit(s)}>Edit</Button>}
          <span className="grow" />
          {s.payable > 0 && can("suppliers") && (
            <Button variant="primary" onClick={() => onPay(s)}>
              Record payment
            </Button>
          )}
        </>
      }
    >
      <div className="facts">
        <div className="fact">
          <div className="fact-label">You owe</div>
          <div className="fact-value">{s.payable === 0 ? "Nothing" : formatMoney(s.payable)}</div>
        </div>
        <div className="fact">
          <div className="fact-label">Bought this year</div>
          <div className="fact-value">{formatMoneyShort(s.boughtYtd)}</div>
        </div>
      </div>
      <dl className="kv">
        <dt>Contact</dt>
        <dd>{s.contactPerson ?? "—"}</dd>
        <dt>Phone</dt>
        <dd className="mono selectable">{s.phone ?? "—"}</dd>
        <dt>Address</dt>
        <dd>{s.address ?? "—"}</dd>
        {s.notes && (
          <>
            <dt>Notes</dt>
            <dd>{s.notes}</dd>
          </>
        )}
      </dl>
      <section>
        <h3 className="panel-title">Account</h3>
        {ledger.length === 0 ? (
          <p className="muted">No bills or payments yet.</p>
        ) : (
          <table className="table ledger-table">
            <tbody>
              {ledger.slice(0, 30).map((e) => (
                <tr key={e.id}>
                  <td className="small muted nowrap">{formatWhen(e.createdAt)}</td>
                  <td>
                    <div>{ledgerLabel(e.kind)}</div>
                    {e.note && <div className="muted small">{e.note}</div>}
                  </td>
                  <td className={"num nowrap" + (e.amount < 0 ? " paid-out" : "")}>
                    {e.amount < 0 ? "− " + formatMoney(-e.amount) : formatMoney(e.amount)}
                  </td>
                  <td className="num nowrap">{formatMoney(e.balance)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
      {own.length > 0 && (
        <section>
          <h3 className="panel-title">Bills & orders</h3>
          <table className="table">
            <tbody>
              {own.map((p) => (
                <tr key={p.id} className="clickable" onClick={() => go(...purchaseRoute(p))}>
                  <td className="mono">{p.number}</td>
                  <td className="nowrap">{formatDayMonth(purchaseDate(p))}</td>
                  <td>
                    <PurchaseStatusBadge status={p.status} />
                  </td>
                  <td className="num nowrap">{formatMoney(p.total)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      )}
    </Drawer>
  );
}

function SupplierEditor({ target, onClose }: { target: EditorTarget; onClose: () => void }) {
  if (!target) return null;
  // A fresh body per opening fills the form from the target.
  const editing = target === "new" ? null : target;
  return <EditorBody key={editing?.id ?? "new"} editing={editing} onClose={onClose} />;
}

// What was typed for the supplier edited last; opening the editor again for
// that supplier goes on from there, a new one or another supplier starts afresh.
let lastEdit: { id: string; form: SupplierForm } | null = null;

function EditorBody({ editing, onClose }: { editing: Supplier | null; onClose: () => void }) {
  const [form, setFormState] = useState<SupplierForm>(() =>
    editing && lastEdit?.id === editing.id ? lastEdit.form : supplierForm(editing),
  );
  const [busy, setBusy] = useState(false);
  const setForm = (update: (f: SupplierForm) => SupplierForm) =>
    setFormState((f) => {
      const next = update(f);
      lastEdit = editing ? { id: editing.id, form: next } : null;
      return next;
    });
  const set = (k: keyof SupplierForm, v: string) => setForm((f) => ({ ...f, [k]: v }));

  const save = async () => {
    if (!canSaveSupplier(form)) return;
    setBusy(true);
    try {
      await purchaseApi.saveSupplier(supplierInput(form, editing));
      void invalidateAll();
      showToast(editing ? "Supplier saved." : form.name + " added.");
      onClose();
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      onClose={onClose}
      title={editing ? "Edit " + editing.name : "Add supplier"}
      footer={
        <>
          <span className="grow" />
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" busy={busy} disabled={!canSaveSupplier(form)} onClick={save}>
            Save
          </Button>
        </>
      }
    >
      <div className="form-grid">
        <Field label="Name" className="span2">
          {(id) => <Input id={id} autoFocus placeholder="e.g. Indus Pharma Distributors" value={form.name} onChange={(e) => set("name", e.target.value)} />}
        </Field>
        <Field label="Phone">{(id) => <Input id={id} value={form.phone} onChange={(e) => set("phone", e.target.value)} />}</Field>
        <Field label="Contact person / rep">
          {(id) => <Input id={id} value={form.contactPerson} onChange={(e) => set("contactPerson", e.target.value)} />}
        </Field>
        <Field label="Payment terms (days)" hint="0 means pay on delivery">
          {(id) => <Input id={id} inputMode="numeric" className="num" value={form.terms} onChange={(e) => set("terms", termsChars(e.target.value))} />}
        </Field>
        {!editing && (
          <Field label="Opening balance you owe" hint="Optional, from your old records">
            {(id) => <MoneyInput id={id} value={form.opening} onChange={(v) => set("opening", v)} />}
          </Field>
        )}
        <Field label="Address" className="span2">
          {(id) => <Input id={id} value={form.address} onChange={(e) => set("address", e.target.value)} />}
        </Field>
        <Field label="Notes" className="span2">
          {(id) => <Input id={id} placeholder="Brands they carry, order days" value={form.notes} onChange={(e) => set("notes", e.target.value)} />}
        </Field>
      </div>
    </Modal>
  );
}

type Method = "bank" | "cheque" | "cash";
const METHODS: [Method, string][] = [
  ["bank", "Bank transfer"],
  ["cheque", "Cheque"],
  ["cash", "Cash from drawer"],
];

// The method chosen last is offered again, for the life of the page; the
// amount and reference stay while the dialog opens for the same supplier.
let lastMethod: Method = "bank";
let lastPayment: { id: string; amount: string; reference: string } | null = null;

function SupplierPaymentDialog({ supplier, onClose }: { supplier: Supplier | null; onClose: () => void }) {
  if (!supplier) return null;
  return <PaymentBody key={supplier.id} supplier={supplier} onClose={onClose} />;
}

function PaymentBody({ supplier, onClose }: { supplier: Supplier; onClose: () => void }) {
  const [start] = useState(() => {
    lastPayment = lastPayment?.id === supplier.id ? lastPayment : { id: supplier.id, amount: payableText(supplier.payable), reference: "" };
    return lastPayment;
  });
  const [amount, setAmountState] = useState(start.amount);
  const [method, setMethodState] = useState<Method>(lastMethod);
  const [reference, setReferenceState] = useState(start.reference);
  const setAmount = (a: string) => {
    lastPayment = { id: supplier.id, amount: a, reference };
    setAmountState(a);
  };
  const setReference = (r: string) => {
    lastPayment = { id: supplier.id, amount, reference: r };
    setReferenceState(r);
  };
  const [busy, setBusy] = useState(false);
  const paisa = parseMoney(amount);
  const setMethod = (m: Method) => {
    lastMethod = m;
    setMethodState(m);
  };

  const save = async () => {
    if (!paisa) return;
    setBusy(true);
    try {
      const balance = await purchaseApi.paySupplier(supplier.id, paisa, method, reference === "" ? null : reference);
      void invalidateAll();
      showToast(paymentToast(paisa, supplier.name, balance));
      onClose();
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      onClose={onClose}
      title="Record payment"
      sub={supplier.name + " · you owe " + formatMoney(supplier.payable)}
      footer={
        <>
          <span className="grow" />
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" busy={busy} disabled={!paisa} onClick={save}>
            Save payment
          </Button>
        </>
      }
    >
      <div className="stack">
        <Field label="Amount">{(id) => <MoneyInput id={id} big autoFocus value={amount} onChange={setAmount} />}</Field>
        <div className="field">
          <label>Paid by</label>
          <Segmented value={method} options={METHODS} onChange={setMethod} label="Paid by" />
        </div>
        <Field label="Reference">
          {(id) => <Input id={id} placeholder="Cheque or transfer number" value={reference} onChange={(e) => setReference(e.target.value)} />}
        </Field>
      </div>
    </Modal>
  );
}
