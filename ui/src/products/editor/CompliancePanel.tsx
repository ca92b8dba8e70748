// A medicine's prescription, controlled, cold-storage and allergy marks.
import { Field, Input } from "../../shared/widgets";
import { Panel, Switch, type PanelProps } from "./parts";

export function CompliancePanel({ f, set }: Pick<PanelProps, "f" | "set">) {
  return (
    <Panel title="Compliance & storage">
      <Switch label="Prescription required" on={f.rx || f.controlled} onChange={(v) => set("rx", v)}>
        At payment the cashier attaches a prescription or confirms the paper one was seen.
      </Switch>
      <Switch label="Controlled medicine" on={f.controlled} onChange={(v) => set("controlled", v)}>
        Needs a pharmacist's PIN and the patient's name, and appears in the controlled register.
      </Switch>
      {f.controlled && <Field label="Schedule">{(fid) => <Input id={fid} value={f.schedule} onChange={(e) => set("schedule", e.target.value)} />}</Field>}
      <Switch label="Store in fridge (2–8°C)" on={f.cold} onChange={(v) => set("cold", v)}>
        Shown on the counter and receipts.
      </Switch>
      <Field label="Allergy class" hint="e.g. Penicillin, Sulfa, NSAID. Customers with this allergy get a warning.">
        {(fid) => <Input id={fid} value={f.allergyClass} onChange={(e) => set("allergyClass", e.target.value)} />}
      </Field>
    </Panel>
  );
}
