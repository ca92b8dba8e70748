// Adding or editing a customer, from the customers screen and the customer page.
import { useState } from "react";
import { showError } from "../shared/errors";
import { formatMoney } from "../shared/format";
import { invalidateAll } from "../shared/queryClient";
import { showToast, usePermissions } from "../shared/store";
import { Button, Field, Input, MoneyInput, Segmented, Toggle } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { canSaveCustomer, customerInput, customerTagChoices, formFor, toggleTag, type CustomerForm } from "./editor";
import { customerApi } from "./queries";
import type { Customer } from "./types";
import "../products/products.css";
import "./customers.css";

export function CustomerEditor({
  customer,
  onClose,
  onSaved,
}: {
  customer: Customer | "new" | null;
  onClose: () => void;
  onSaved?: (c: Customer) => void;
}) {
  const can = usePermissions();
  const manager = can("customers");
  const who = customer === null ? null : customer === "new" ? "new" : customer.id;
  const [filledFor, setFilledFor] = useState<string | null>(null);
  const [form, setForm] = useState<CustomerForm>(() => formFor("new"));
  const [saving, setSaving] = useState(false);
  // The form is filled again whenever another customer (or "new") comes in.
  if (who !== filledFor) {
    setFilledFor(who);
    if (customer) setForm(formFor(customer));
  }
  const editing = customer && customer !== "new" ? customer : null;
  const set = (changes: Partial<CustomerForm>) => setForm((f) => ({ ...f, ...changes }));

  const save = async () => {
    if (!canSaveCustomer(form) || saving) return;
    setSaving(true);
    try {
      const saved = await customerApi.save(customerInput(form, editing));
      void invalidateAll();
      showToast(editing ? "Customer saved." : `${saved.name} added.`);
      onSaved?.(saved);
      onClose();
    } catch (err) {
      showError(err);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      open={customer !== null}
      onClose={onClose}
      wide
      title={editing ? `Edit ${editing.name}` : "Add customer"}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" disabled={!canSaveCustomer(form)} busy={saving} onClick={save}>
            Save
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
        <div className="form-grid">
          <Field label="Full name">{(id) => <Input id={id} autoFocus value={form.name} onChange={(e) => set({ name: e.target.value })} />}</Field>
          <Field label="Mobile number">
            {(id) => <Input id={id} type="tel" inputMode="tel" placeholder="03xx xxxxxxx" value={form.phone} onChange={(e) => set({ phone: e.target.value })} />}
          </Field>
        </div>
        <Field label="Allergies" hint="Separate with commas. The counter warns before selling a product in these classes.">
          {(id) => <Input id={id} placeholder="e.g. Penicillin, Sulfa drugs" value={form.allergies} onChange={(e) => set({ allergies: e.target.value })} />}
        </Field>
        <div className="field">
          <span className="field-label">Tags</span>
          <div className="chips" role="group" aria-label="Tags">
            {customerTagChoices.map((t) => (
              <button key={t} type="button" className={"chip" + (form.tags.includes(t) ? " on" : "")} aria-pressed={form.tags.includes(t)} onClick={() => set({ tags: toggleTag(form.tags, t) })}>
                {t}
              </button>
            ))}
          </div>
        </div>
        <div className="form-grid">
          <div className="field">
            <span className="field-label">Credit account</span>
            <div className="row">
              <Toggle label="Allow buying on account" on={form.creditAllowed} disabled={!manager} onChange={(creditAllowed) => set({ creditAllowed })} />
              <span>Allow buying on account</span>
            </div>
            <div className="field-hint">{manager ? "Lets this customer buy on account (udhaar)" : "A manager can turn this on"}</div>
          </div>
          <div className="field">
            <span className="field-label">Prices</span>
            <Segmented
              label="Prices"
              value={form.priceTier}
              options={[
                ["retail", "Retail"],
                ["wholesale", "Wholesale"],
              ]}
              onChange={(priceTier) => manager && set({ priceTier })}
            />
          </div>
        </div>
        {!editing && manager && (
          <Field label="Already owes (opening balance)" hint="From a register or old software">
            {(id) => <MoneyInput id={id} value={form.opening} onChange={(opening) => set({ opening })} />}
          </Field>
        )}
        <Field label="Notes">
          {(id) => <textarea id={id} className="input" placeholder="e.g. Son settles the account monthly" value={form.notes} onChange={(e) => set({ notes: e.target.value })} />}
        </Field>
        {editing && editing.balance !== 0 && (
          <p className="muted small">Current balance {formatMoney(editing.balance)}. Balances change only through sales, returns and payments.</p>
        )}
        <button type="submit" hidden />
      </form>
    </Modal>
  );
}
