// Adding a prescriber on the spot from the prescription editor.
import { useState } from "react";
import { showError } from "../shared/errors";
import { useQueryClient } from "@tanstack/react-query";
import { showToast } from "../shared/store";
import { Button, Field, Input } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { rxApi } from "./queries";

const START = { name: "Dr. ", specialty: "", clinic: "", reg: "" };

export const canSaveDoctor = (name: string) => name.trim().length >= 5;

export function AddDoctorDialog({ open, onClose, onAdded }: { open: boolean; onClose: () => void; onAdded: (id: string) => void }) {
  const qc = useQueryClient();
  const [form, setForm] = useState(START);
  const [saving, setSaving] = useState(false);
  const set = (changes: Partial<typeof START>) => setForm((f) => ({ ...f, ...changes }));

  const save = async () => {
    if (!canSaveDoctor(form.name) || saving) return;
    setSaving(true);
    try {
      const id = await rxApi.saveDoctor({
        id: null,
        name: form.name.trim(),
        specialty: form.specialty,
        clinic: form.clinic,
        registrationNo: form.reg,
        phone: "",
      });
      showToast(`${form.name} added.`);
      // Every list reloads; the doctors are back before the new one is selected.
      await qc.invalidateQueries();
      onAdded(id);
      onClose();
      setForm(START);
    } catch (err) {
      showError(err);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Add doctor"
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" disabled={!canSaveDoctor(form.name)} busy={saving} onClick={save}>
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
        <Field label="Name">{(id) => <Input id={id} autoFocus value={form.name} onChange={(e) => set({ name: e.target.value })} />}</Field>
        <Field label="Specialty">{(id) => <Input id={id} placeholder="e.g. General Medicine" value={form.specialty} onChange={(e) => set({ specialty: e.target.value })} />}</Field>
        <Field label="Clinic / hospital">{(id) => <Input id={id} value={form.clinic} onChange={(e) => set({ clinic: e.target.value })} />}</Field>
        <Field label="PMDC registration no.">{(id) => <Input id={id} className="mono" value={form.reg} onChange={(e) => set({ reg: e.target.value })} />}</Field>
        <button type="submit" hidden />
      </form>
    </Modal>
  );
}
