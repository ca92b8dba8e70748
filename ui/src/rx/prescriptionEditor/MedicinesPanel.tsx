// The prescription's medicines with their doses, frequencies, days and quantities.
import type { Dispatch, SetStateAction } from "react";
import { Trash, TriangleExclamationPoint } from "lucide-react";
import { Badge, Button, Input } from "../../shared/widgets";
import { productLabel } from "../../products";
import { ProductPicker } from "../../products";
import { quantityHint } from "../dose";
import { digitChars, doseChars, editLine, frequencyChoices, lineAllergy, lineNumbersOk, newLine, type Patient, type RxForm, type RxLineForm } from "../editor";

export function MedicinesPanel({
  form,
  setForm,
  readOnly,
  setLine,
  removeLine,
}: {
  form: RxForm;
  setForm: Dispatch<SetStateAction<RxForm>>;
  readOnly: boolean;
  setLine: (key: string, change: (l: RxLineForm) => RxLineForm) => void;
  removeLine: (key: string) => void;
}) {
  return (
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
