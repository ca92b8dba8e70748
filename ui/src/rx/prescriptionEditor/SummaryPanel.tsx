// The prescription at a glance, with saving and dispensing.
import { usePermissions } from "../../shared/store";
import { Button } from "../../shared/widgets";
import type { RxForm } from "../editor";
import type { Doctor, Prescription } from "../types";

export function SummaryPanel({
  form,
  doctor,
  readOnly,
  existing,
  block,
  busy,
  onSave,
  onDispense,
}: {
  form: RxForm;
  doctor: Doctor | undefined;
  readOnly: boolean;
  existing: Prescription | null;
  block: string | null;
  busy: boolean;
  onSave: () => void;
  onDispense: () => void;
}) {
  const can = usePermissions();
  const controlled = form.lines.some((l) => !!l.product?.controlled);
  return (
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
            <Button disabled={block !== null} busy={busy} onClick={onSave}>
              Save only
            </Button>
            {can("sell") && (
              <Button variant="primary" disabled={block !== null} busy={busy} onClick={onDispense}>
                {existing && existing.dispensed > 0 ? "Save & refill" : "Save & dispense"}
              </Button>
            )}
          </div>
          {block && <p className="muted small">{block}</p>}
        </>
      )}
    </section>
  );
}
