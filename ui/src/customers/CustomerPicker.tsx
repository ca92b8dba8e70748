// Choosing a customer, or adding one in a few seconds: at the till (F3, the
// customer card, the checkout) and for the patient of a prescription.
import { useState, type KeyboardEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Search, UserPlus } from "lucide-react";
import { showError } from "../shared/errors";
import { formatMoney, initials } from "../shared/format";
import { useDebounced } from "../shared/hooks";
import { showToast, usePermissions } from "../shared/store";
import { Avatar, Badge, Button, EmptyState, Field, Input, Toggle } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { useCartStore } from "../shared/cart/cartStore";
import { attachedToast, pickOnEnter, prefillFromSearch, resultSubline } from "./picker";
import { cartCustomer, customerApi, customerKeys, refreshCustomerLists, useCustomerSearch } from "./queries";
import type { Customer } from "./types";
import "./customers.css";

interface NewForm {
  name: string;
  phone: string;
  allergies: string;
  credit: boolean;
}
const EMPTY_FORM: NewForm = { name: "", phone: "", allergies: "", credit: false };

export function CustomerPicker({ open, onClose, onPicked }: { open: boolean; onClose: () => void; onPicked?: (c: Customer) => void }) {
  const qc = useQueryClient();
  const can = usePermissions();
  const [mode, setMode] = useState<"search" | "new">("search");
  const [text, setText] = useState("");
  const [form, setForm] = useState<NewForm>(EMPTY_FORM);
  const [saving, setSaving] = useState(false);
  const [wasOpen, setWasOpen] = useState(open);
  // Each opening starts again from an empty search and an empty form.
  if (wasOpen !== open) {
    setWasOpen(open);
    if (open) {
      setMode("search");
      setText("");
      setForm(EMPTY_FORM);
    }
  }

  const trimmed = text.trim();
  const debounced = useDebounced(trimmed, 120);
  // An emptied box lists the recent customers at once, never an earlier search.
  const q = trimmed === "" ? "" : debounced;
  const search = useCustomerSearch(q, open && mode === "search");
  const rows = search.data ?? [];

  const pick = (c: Customer) => {
    if (onPicked) onPicked(c);
    else {
      useCartStore.getState().setCustomer(cartCustomer(c));
      showToast(attachedToast(c));
    }
    onClose();
  };

  const onSearchKey = async (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    // Enter may come before the debounce has caught up: ask for the text as it stands.
    const t = trimmed;
    let list = rows;
    if (t !== q || !search.isSuccess || search.isPlaceholderData) {
      try {
        list = await qc.fetchQuery({ queryKey: customerKeys.search(t), queryFn: () => customerApi.search(t) });
      } catch (err) {
        showError(err);
        return;
      }
    }
    const one = pickOnEnter(list);
    if (one) pick(one);
  };

  const startNew = () => {
    const pre = prefillFromSearch(text);
    setForm({ ...EMPTY_FORM, name: pre.name, phone: pre.phone });
    setMode("new");
  };

  const save = async () => {
    if (!form.name.trim()) return;
    setSaving(true);
    try {
      const saved = await customerApi.save({
        id: null,
        name: form.name.trim(),
        phone: form.phone.trim() || null,
        allergies: form.allergies.trim() || null,
        tags: [],
        creditAllowed: form.credit,
        priceTier: "retail",
        notes: null,
        openingBalance: null,
      });
      void refreshCustomerLists(qc);
      pick(saved);
    } catch (err) {
      showError(err);
    } finally {
      setSaving(false);
    }
  };

  if (mode === "new") {
    return (
      <Modal
        open={open}
        onClose={onClose}
        title="New customer"
        sub="Only a name is needed. A mobile number helps find them next time."
        footer={
          <>
            <Button onClick={() => setMode("search")}>Back to search</Button>
            <Button variant="primary" disabled={!form.name.trim()} busy={saving} onClick={save}>
              Save and attach
            </Button>
          </>
        }
      >
        <form
          className="stack"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <Field label="Full name">{(id) => <Input id={id} autoFocus value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />}</Field>
          <Field label="Mobile number">
            {(id) => <Input id={id} type="tel" inputMode="tel" placeholder="03xx xxxxxxx" value={form.phone} onChange={(e) => setForm({ ...form, phone: e.target.value })} />}
          </Field>
          <Field label="Allergies (optional)" hint="Separate with commas, e.g. Penicillin, Sulfa">
            {(id) => <Input id={id} value={form.allergies} onChange={(e) => setForm({ ...form, allergies: e.target.value })} />}
          </Field>
          <div className="field">
            <span className="field-label">Credit account</span>
            <div className="row">
              <Toggle label="Allow buying on account" on={form.credit} disabled={!can("customers")} onChange={(credit) => setForm({ ...form, credit })} />
              <span>Allow buying on account</span>
            </div>
          </div>
          <button type="submit" hidden />
        </form>
      </Modal>
    );
  }

  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Customer"
      sub="Search by name or mobile number"
      footer={
        <>
          <span className="muted small grow">Walk-in sales don't need a customer.</span>
          <Button onClick={startNew}>
            <UserPlus size={16} aria-hidden />
            New customer
          </Button>
        </>
      }
    >
      <div className="stack">
        <div className="search-input cust-picker-search">
          <Search size={16} aria-hidden />
          <input
            className="input"
            autoFocus
            autoComplete="off"
            aria-label="Search customers"
            placeholder="Name or 03xx number"
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onSearchKey}
          />
        </div>
        {search.isSuccess && rows.length === 0 ? (
          <EmptyState title={trimmed ? "No customer found" : "No customers yet"} text="Add a new customer in a few seconds." />
        ) : (
          <ul className="cust-results" aria-label="Customers found">
            {rows.map((c) => (
              <li key={c.id}>
                <button type="button" className="cust-result" onClick={() => pick(c)}>
                  <Avatar text={initials(c.name)} />
                  <span className="cust-result-texts">
                    <strong>{c.name}</strong>
                    <span className="muted small">{resultSubline(c)}</span>
                  </span>
                  {c.balance > 0 && <Badge kind="warn">Owes {formatMoney(c.balance)}</Badge>}
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </Modal>
  );
}
