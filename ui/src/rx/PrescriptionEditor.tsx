// Writing or changing a prescription: patient and doctor, the medicines with
// their doses and quantities, notes and a photo of the slip.
import { useEffect, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { ChevronRight } from "lucide-react";
import { showError } from "../shared/errors";
import { localDate } from "../shared/format";
import { invalidateAll } from "../shared/queryClient";
import { go, showToast } from "../shared/store";
import { Button, Field } from "../shared/widgets";
import { CustomerPicker } from "../customers";
import { useCustomerDetail } from "../customers";
import { productKeys } from "../products";
import { AddDoctorDialog } from "./AddDoctorDialog";
import { dispensePrescription } from "./dispense";
import { lineFromSaved, rxInput, saveBlock, type Patient, type RxForm, type RxLineForm } from "./editor";
import { rxApi, usePrescription, useDoctors } from "./queries";
import { RxStatusBadge } from "./RxStatusBadge";
import type { Prescription } from "./types";
import { MedicinesPanel } from "./prescriptionEditor/MedicinesPanel";
import { PatientDoctorPanel } from "./prescriptionEditor/PatientDoctorPanel";
import { SlipPanel } from "./prescriptionEditor/SlipPanel";
import { SummaryPanel } from "./prescriptionEditor/SummaryPanel";
import { LoadState } from "../shared/widgets/LoadState";
import "../products/products.css";
import "../customers/customers.css";

export function PrescriptionEditor({ id, customerId }: { id?: string; customerId?: string }) {
  const rx = usePrescription(id);
  const cust = useCustomerDetail(id ? undefined : customerId);
  const loading = (id && !rx.data) || (!id && customerId && cust.isPending);
  if ((id && rx.isError) || loading) {
    return <LoadState failed={!!id && rx.isError} error={rx.error} retry={() => rx.refetch()} loading rows={8} box="page" />;
  }
  const c = cust.data?.customer;
  const patient: Patient | null = rx.data
    ? { id: rx.data.customerId, name: rx.data.customerName, phone: null, allergies: rx.data.customerAllergies }
    : c
      ? { id: c.id, name: c.name, phone: c.phone, allergies: c.allergies }
      : null;
  return <EditorForm key={rx.data?.id ?? "new"} existing={rx.data ?? null} patient={patient} />;
}

function startForm(existing: Prescription | null, patient: Patient | null): RxForm {
  return {
    patient,
    doctorId: existing?.doctorId ?? "",
    dateWritten: existing?.dateWritten ?? localDate(),
    refills: String(existing?.refillsAllowed ?? 0),
    notes: existing?.notes ?? "",
    photo: null,
    photoChanged: false,
    lines: existing ? existing.lines.map(lineFromSaved) : [],
  };
}

function EditorForm({ existing, patient }: { existing: Prescription | null; patient: Patient | null }) {
  const qc = useQueryClient();
  const doctors = useDoctors();
  const [form, setForm] = useState<RxForm>(() => startForm(existing, patient));
  const [picking, setPicking] = useState(false);
  const [addingDoctor, setAddingDoctor] = useState(false);
  const [busy, setBusy] = useState(false);
  const readOnly = existing?.status === "completed";
  const set = (changes: Partial<RxForm>) => setForm((f) => ({ ...f, ...changes }));
  const setLine = (key: string, change: (l: RxLineForm) => RxLineForm) => setForm((f) => ({ ...f, lines: f.lines.map((l) => (l.key === key ? change(l) : l)) }));
  const removeLine = (key: string) => setForm((f) => ({ ...f, lines: f.lines.filter((l) => l.key !== key) }));

  // The saved lines' products and the saved photo are read once the form stands.
  useEffect(() => {
    if (!existing) return;
    let live = true;
    const keys = form.lines.map((l) => [l.key, l.productId] as const);
    for (const [key, productId] of keys) {
      qc.fetchQuery({ queryKey: productKeys.product(productId), queryFn: () => rxApi.product(productId) }).then(
        (d) => live && setLine(key, (l) => ({ ...l, product: d.product, state: "ready" })),
        () => live && setLine(key, (l) => ({ ...l, state: "failed" })),
      );
    }
    if (existing.hasImage) {
      rxApi.image(existing.id).then(
        (url) => live && url && setForm((f) => (f.photoChanged ? f : { ...f, photo: url })),
        () => {},
      );
    }
    return () => {
      live = false;
    };
    // Only on mount: the form is keyed by the prescription.
  }, []);

  const doctorList = doctors.data ?? [];
  const doctor = doctorList.find((d) => d.id === form.doctorId);
  const block = saveBlock(form.patient, form.lines);

  const save = async (): Promise<string | null> => {
    if (!form.patient) {
      showToast("Choose the patient.", "err");
      return null;
    }
    if (block) return null;
    setBusy(true);
    try {
      const savedId = await rxApi.save(rxInput(form, existing));
      void invalidateAll();
      return savedId;
    } catch (err) {
      showError(err);
      return null;
    } finally {
      setBusy(false);
    }
  };

  const saveOnly = async () => {
    const savedId = await save();
    if (!savedId) return;
    showToast("Prescription saved.");
    go("rx");
  };
  const saveAndDispense = async () => {
    const savedId = await save();
    if (savedId) await dispensePrescription(savedId);
  };
  const markCompleted = async () => {
    if (!existing) return;
    try {
      await rxApi.close(existing.id);
      void invalidateAll();
      showToast("Prescription marked as completed.");
      go("rx");
    } catch (err) {
      showError(err);
    }
  };

  return (
    <div className="page editor rx-editor">
      <nav className="crumbs" aria-label="Breadcrumb">
        <button type="button" className="link-btn" onClick={() => go("rx")}>
          Prescriptions
        </button>
        <ChevronRight size={14} aria-hidden />
        <span>{existing?.number ?? "New prescription"}</span>
      </nav>
      <header className="row-between wrap">
        <div>
          <h1>{existing ? `Prescription ${existing.number}` : "New prescription"}</h1>
          <p className="muted row wrap">
            {existing && <RxStatusBadge rx={existing} />}
            <span>Quantities are worked out from dose, frequency and days. You can change them before dispensing.</span>
          </p>
        </div>
        {existing?.status === "active" && (
          <Button variant="ghost" onClick={markCompleted}>
            Mark completed
          </Button>
        )}
      </header>
      <div className="two-col wide-left">
        <div className="stack">
          <PatientDoctorPanel
            form={form}
            set={set}
            readOnly={readOnly}
            doctors={doctorList}
            onPickPatient={() => setPicking(true)}
            onAddDoctor={() => setAddingDoctor(true)}
          />
          <MedicinesPanel form={form} setForm={setForm} readOnly={readOnly} setLine={setLine} removeLine={removeLine} />
          <section className="panel">
            <Field label="Notes">
              {(fid) => <textarea id={fid} className="input" disabled={readOnly} placeholder="e.g. Review after 4 weeks" value={form.notes} onChange={(e) => set({ notes: e.target.value })} />}
            </Field>
          </section>
        </div>
        <div className="stack">
          <SlipPanel form={form} set={set} readOnly={readOnly} />
          <SummaryPanel
            form={form}
            doctor={doctor}
            readOnly={readOnly}
            existing={existing}
            block={block}
            busy={busy}
            onSave={saveOnly}
            onDispense={saveAndDispense}
          />
        </div>
      </div>
      <CustomerPicker
        open={picking}
        onClose={() => setPicking(false)}
        onPicked={(c) => set({ patient: { id: c.id, name: c.name, phone: c.phone, allergies: c.allergies } })}
      />
      <AddDoctorDialog open={addingDoctor} onClose={() => setAddingDoctor(false)} onAdded={(doctorId) => set({ doctorId })} />
    </div>
  );
}
