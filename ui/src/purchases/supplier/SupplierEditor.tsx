// Adding a supplier or changing one.
import { useState } from "react";
import { showError } from "../../shared/errors";
import { invalidateAll } from "../../shared/queryClient";
import { showToast } from "../../shared/store";
import { Button, Field, Input, MoneyInput } from "../../shared/widgets";
import { Modal } from "../../shared/widgets/Modal";
import { purchaseApi } from "../queries";
import { canSaveSupplier, supplierForm, supplierInput, termsChars, type SupplierForm } from "../suppliers";
import type { Supplier } from "../types";

export type EditorTarget = null | "new" | Supplier;

export function SupplierEditor({ target, onClose }: { target: EditorTarget; onClose: () => void }) {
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
