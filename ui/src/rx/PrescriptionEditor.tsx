// Writing or changing a prescription: patient and doctor, the medicines with
// their doses and quantities, notes and a photo of the slip.
import { useEffect, useState, type ChangeEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { ChevronRight, ImagePlus, Plus, Trash, TriangleExclamationPoint } from "lucide-react";
import { showError } from "../shared/errors";
import { initials, localDate } from "../shared/format";
import { invalidateAll } from "../shared/queryClient";
import { go, showToast, usePermissions } from "../shared/store";
import { Avatar, Badge, Button, Field, Input, LoadError, Skeleton } from "../shared/widgets";
import { CustomerPicker } from "../customers";
import { useCustomerDetail } from "../customers";
import { productLabel } from "../products";
import { ProductPicker } from "../products";
import { productKeys } from "../products";
import { AddDoctorDialog } from "./AddDoctorDialog";
import { dispensePrescription } from "./dispense";
import { quantityHint } from "./dose";
import {
  digitChars,
  doseChars,
  editLine,
  frequencyChoices,
  lineAllergy,
  lineFromSaved,
  lineNumbersOk,
  newLine,
  refillChoices,
  rxInput,
  saveBlock,
  type Patient,
  type RxForm,
  type RxLineForm,
} from "./editor";
import { shrinkPhoto } from "./photo";
import { rxApi, usePrescription, useDoctors } from "./queries";
import { RxStatusBadge } from "./RxStatusBadge";
import type { Prescription } from "./types";
import "../products/products.css";
import "../customers/customers.css";

export function PrescriptionEditor({ id, customerId }: { id?: string; customerId?: string }) {
  const rx = usePrescription(id);
  const cust = useCustomerDetail(id ? undefined : customerId);
  if (id && rx.isError) {
    return (
      <div className="page">
        <LoadError error={rx.error} retry={() => rx.refetch()} />
      </div>
    );
  }
  if ((id && !rx.data) || (!id && customerId && cust.isPending)) {
    return (
      <div className="page">
        <Skeleton rows={8} />
      </div>
    );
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
  const can = usePermissions();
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
  const controlled = form.lines.some((l) => !!l.product?.controlled);
  const refillOptions = refillChoices.includes(Number(form.refills)) ? refillChoices : [...refillChoices, Number(form.refills)].sort((a, b) => a - b);

  const onPhoto = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    try {
      const photo = await shrinkPhoto(file);
      set({ photo, photoChanged: true });
    } catch (err) {
      showError(err);
    }
  };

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
          <section className="panel stack">
            <h2 className="panel-title">Patient &amp; doctor</h2>
            <div className="form-grid">
              <div className="field">
                <span className="field-label">Patient</span>
                <button type="button" className="rx-patient" disabled={readOnly} onClick={() => setPicking(true)}>
                  {form.patient ? (
                    <>
                      <Avatar text={initials(form.patient.name)} />
                      <span className="cust-who-texts">
                        <strong>{form.patient.name}</strong>
                        {form.patient.phone && <span className="muted small">{form.patient.phone}</span>}
                      </span>
                    </>
                  ) : (
                    <span className="muted">Choose patient…</span>
                  )}
                </button>
                {form.patient?.allergies && (
                  <span className="cust-badges">
                    <Badge kind="danger">Allergy: {form.patient.allergies}</Badge>
                  </span>
                )}
              </div>
              <Field label="Doctor" hint={doctor ? [doctor.clinic, doctor.registrationNo].filter(Boolean).join(" · ") : undefined}>
                {(fid) => (
                  <div className="row">
                    <select id={fid} className="input select" disabled={readOnly} value={form.doctorId} onChange={(e) => set({ doctorId: e.target.value })}>
                      <option value="">Not recorded</option>
                      {doctorList.map((d) => (
                        <option key={d.id} value={d.id ?? ""}>
                          {d.name + (d.specialty ? ` · ${d.specialty}` : "")}
                        </option>
                      ))}
                    </select>
                    {!readOnly && (
                      <Button icon aria-label="Add doctor" title="Add doctor" onClick={() => setAddingDoctor(true)}>
                        <Plus size={16} aria-hidden />
                      </Button>
                    )}
                  </div>
                )}
              </Field>
              <Field label="Date written">
                {(fid) => <Input id={fid} type="date" disabled={readOnly} value={form.dateWritten} onChange={(e) => set({ dateWritten: e.target.value })} />}
              </Field>
              <Field label="Refills allowed" hint="After the first supply">
                {(fid) => (
                  <select id={fid} className="input select" disabled={readOnly} value={form.refills} onChange={(e) => set({ refills: e.target.value })}>
                    {refillOptions.map((n) => (
                      <option key={n} value={String(n)}>
                        {n}
                      </option>
                    ))}
                  </select>
                )}
              </Field>
            </div>
          </section>
          <section className="panel stack">
            <div className="panel-head">
              <h2 className="panel-title">Medicines</h2>
              <span className="muted small">Frequency is morning + noon + night</span>
            </div>
            {!readOnly && <ProductPicker placeholder="Add medicine by brand or generic" onPick={(p) => setForm((f) => ({ ...f, lines: [...f.lines, newLine(p)] }))} />}
            {form.lines.length === 0 ? (
              <p className="muted">Search above to add each medicine on the slip.</p>
            ) : (
              <div className="table-scroll rx-lines-box">
                <table className="table rx-lines">
                  <thead>
                    <tr>
                      <th>Medicine</th>
                      <th>Dose</th>
                      <th>Frequency</th>
                      <th>Days</th>
                      <th>Quantity</th>
                      <th />
                    </tr>
                  </thead>
                  {form.lines.map((l) => (
                    <LineRows key={l.key} line={l} patient={form.patient} readOnly={readOnly} onChange={(ch) => setLine(l.key, (x) => editLine(x, ch))} onRemove={() => removeLine(l.key)} />
                  ))}
                </table>
              </div>
            )}
          </section>
          <section className="panel">
            <Field label="Notes">
              {(fid) => <textarea id={fid} className="input" disabled={readOnly} placeholder="e.g. Review after 4 weeks" value={form.notes} onChange={(e) => set({ notes: e.target.value })} />}
            </Field>
          </section>
        </div>
        <div className="stack">
          <section className="panel stack">
            <div className="panel-head">
              <h2 className="panel-title">Prescription slip</h2>
              {!readOnly && form.photo && (
                <Button size="sm" variant="ghost" onClick={() => set({ photo: null, photoChanged: true })}>
                  <Trash size={14} aria-hidden />
                  Remove
                </Button>
              )}
            </div>
            {form.photo ? (
              <img className="rx-photo" src={form.photo} alt="Prescription slip" />
            ) : readOnly ? (
              <p className="muted">No photo saved.</p>
            ) : (
              <label className="rx-drop">
                <ImagePlus size={24} aria-hidden />
                <strong>Add a photo or scan</strong>
                <span className="muted small">Choose a photo of the slip from this computer or a phone transfer folder.</span>
                <input type="file" accept="image/*" aria-label="Photo of the slip" onChange={onPhoto} />
              </label>
            )}
          </section>
          <section className="panel stack">
            <h2 className="panel-title">Summary</h2>
            <dl className="kv">
              <dt>Patient</dt>
              <dd>{form.patient?.name ?? "Not chosen"}</dd>
              <dt>Doctor</dt>
              <dd>{doctor?.name ?? "Not recorded"}</dd>
              <dt>Medicines</dt>
              <dd>{form.lines.length || "—"}</dd>
              <dt>Controlled</dt>
              <dd>{controlled ? "Yes · pharmacist approves at payment" : "No"}</dd>
            </dl>
            {!readOnly && (
              <>
                <div className="toolbar" data-keep-clear="">
                  <Button disabled={block !== null} busy={busy} onClick={saveOnly}>
                    Save only
                  </Button>
                  {can("sell") && (
                    <Button variant="primary" disabled={block !== null} busy={busy} onClick={saveAndDispense}>
                      {existing && existing.dispensed > 0 ? "Save & refill" : "Save & dispense"}
                    </Button>
                  )}
                </div>
                {block && <p className="muted small">{block}</p>}
              </>
            )}
          </section>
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

function LineRows({
  line,
  patient,
  readOnly,
  onChange,
  onRemove,
}: {
  line: RxLineForm;
  patient: Patient | null;
  readOnly: boolean;
  onChange: (ch: Partial<Pick<RxLineForm, "dose" | "freq" | "days" | "qty" | "note">>) => void;
  onRemove: () => void;
}) {
  const p = line.product;
  const allergic = lineAllergy(line, patient);
  const qty = Number(line.qty) || 0;
  const label = p ? productLabel(p) : line.name;
  const bad = !lineNumbersOk(line);
  return (
    <tbody>
      <tr>
        <td>
          <div className="row wrap">
            <strong>{label}</strong>
            {p?.controlled && <Badge kind="ctrl">Controlled</Badge>}
          </div>
          <Input className="rx-note" disabled={readOnly} aria-label={`Note for ${label}`} placeholder="Note, e.g. after meals" value={line.note} onChange={(e) => onChange({ note: e.target.value })} />
        </td>
        <td>
          <Input className="narrow num" inputMode="decimal" disabled={readOnly} aria-label={`Dose of ${label}`} invalid={bad && !(Number(line.dose) > 0)} value={line.dose} onChange={(e) => onChange({ dose: doseChars(e.target.value) })} />
        </td>
        <td>
          <select className="input select" disabled={readOnly} aria-label={`Frequency of ${label}`} value={line.freq} onChange={(e) => onChange({ freq: e.target.value })}>
            {!frequencyChoices.some(([v]) => v === line.freq) && <option value={line.freq}>{line.freq}</option>}
            {frequencyChoices.map(([v, text]) => (
              <option key={v} value={v}>
                {v} · {text}
              </option>
            ))}
          </select>
        </td>
        <td>
          <Input className="narrow num" inputMode="numeric" disabled={readOnly} aria-label={`Days of ${label}`} invalid={bad && !(Number(line.days) > 0)} value={line.days} onChange={(e) => onChange({ days: digitChars(e.target.value) })} />
        </td>
        <td>
          <Input className="rx-qty num" inputMode="numeric" disabled={readOnly} aria-label={`Quantity of ${label}`} invalid={bad && !(qty > 0)} value={line.qty} onChange={(e) => onChange({ qty: digitChars(e.target.value) })} />
          <div className="muted small rx-qty-hint">{p ? quantityHint(qty, p.baseUnit, p.units) : ""}</div>
        </td>
        <td>
          {!readOnly && (
            <Button icon size="sm" variant="ghost" aria-label={`Remove ${label}`} onClick={onRemove}>
              <Trash size={14} aria-hidden />
            </Button>
          )}
        </td>
      </tr>
      {line.state === "failed" && (
        <tr className="rx-warn">
          <td colSpan={6}>
            <TriangleExclamationPoint size={14} aria-hidden /> {line.name} could not be loaded. Remove the line or open the prescription again.
          </td>
        </tr>
      )}
      {allergic && p && patient && (
        <tr className="rx-warn">
          <td colSpan={6}>
            <div className="row-between">
              <span>
                <strong>
                  {patient.name} is allergic to {patient.allergies}.
                </strong>{" "}
                {p.name} is marked {p.allergyClass}. Remove it and contact the prescriber.
              </span>
              <Button size="sm" variant="danger" onClick={onRemove}>
                Remove
              </Button>
            </div>
          </td>
        </tr>
      )}
    </tbody>
  );
}
