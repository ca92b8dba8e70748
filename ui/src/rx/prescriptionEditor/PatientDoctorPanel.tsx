// The prescription's patient, doctor, date and refills.
import { Plus } from "lucide-react";
import { initials } from "../../shared/format";
import { Avatar, Badge, Button, Field, Input } from "../../shared/widgets";
import { refillChoices, type RxForm } from "../editor";
import type { Doctor } from "../types";

export function PatientDoctorPanel({
  form,
  set,
  readOnly,
  doctors,
  onPickPatient,
  onAddDoctor,
}: {
  form: RxForm;
  set: (changes: Partial<RxForm>) => void;
  readOnly: boolean;
  doctors: Doctor[];
  onPickPatient: () => void;
  onAddDoctor: () => void;
}) {
  const doctor = doctors.find((d) => d.id === form.doctorId);
  const refillOptions = refillChoices.includes(Number(form.refills)) ? refillChoices : [...refillChoices, Number(form.refills)].sort((a, b) => a - b);
  return (
    <section className="panel stack">
      <h2 className="panel-title">Patient &amp; doctor</h2>
      <div className="form-grid">
        <div className="field">
          <span className="field-label">Patient</span>
          <button type="button" className="rx-patient" disabled={readOnly} onClick={onPickPatient}>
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
                {doctors.map((d) => (
                  <option key={d.id} value={d.id ?? ""}>
                    {d.name + (d.specialty ? ` · ${d.specialty}` : "")}
                  </option>
                ))}
              </select>
              {!readOnly && (
                <Button icon aria-label="Add doctor" title="Add doctor" onClick={onAddDoctor}>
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
  );
}
