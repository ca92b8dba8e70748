// The checkout's first step: what the sale needs before it can be paid
// (serial numbers, a prescription, the patient, a pharmacist's PIN).
import type { Dispatch, KeyboardEvent, SetStateAction } from "react";
import { productLabel } from "../../products";
import { Badge, Button, Callout, Field, PinInput } from "../../shared/widgets";
import { useCartStore } from "../../shared/cart/cartStore";
import { pharmacistItem, serialsFromText, type CheckField, type CheckNeeds } from "../checkout";
import type { CartCustomer, CartRx } from "../../shared/cart/types";

/** The step's title: only serial numbers, or more. */
export function checkTitle(needs: CheckNeeds): string {
  const serialOnly = needs.serialLines.length > 0 && needs.rxLines.length === 0 && !needs.pharmacistNeeded;
  return serialOnly ? "Serial numbers" : "Before payment";
}

/**
 * Enter moves on from a field, as in the approval dialog: to payment once
 * everything is filled, else to the next field. Serial numbers take Enter
 * as a line break, and buttons keep it for themselves.
 */
export function checkKeys(ready: boolean, toPayment: () => void) {
  return (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "Enter" || e.target instanceof HTMLTextAreaElement || e.target instanceof HTMLButtonElement) return;
    if (!(e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement)) return;
    e.preventDefault();
    if (ready) {
      toPayment();
      return;
    }
    const fields = [...e.currentTarget.querySelectorAll<HTMLElement>(".modal-body input, .modal-body select, .modal-body textarea")];
    fields[fields.indexOf(e.target) + 1]?.focus();
  };
}

export function CheckBody({
  needs,
  customer,
  rx,
  rxNote,
  firstField,
  serialText,
  onSerialText,
  paperTick,
  onPaperTick,
  onAttachRx,
  onPickPatient,
  approvers,
  pharmacist,
  onPharmacist,
  pin,
  onPin,
}: {
  needs: CheckNeeds;
  customer: CartCustomer | null;
  rx: CartRx | null;
  rxNote: string | null;
  firstField: CheckField;
  serialText: Record<number, string>;
  onSerialText: Dispatch<SetStateAction<Record<number, string>>>;
  paperTick: boolean;
  onPaperTick: (v: boolean) => void;
  onAttachRx: () => void;
  /** Opens the customer picker; absent when there is none. */
  onPickPatient?: () => void;
  approvers: [string, string][];
  pharmacist: string;
  onPharmacist: (id: string) => void;
  pin: string;
  onPin: (pin: string) => void;
}) {
  const firstControlled = needs.controlledLines[0];
  const approvalList = [...needs.controlledLines, ...needs.allergyLines].map(pharmacistItem).join(", ");
  return (
    <div className="stack">
      {needs.serialLines.map(({ index, line, needed }, n) => {
        const entered = (line.serials ?? []).filter((x) => x.trim() !== "").length;
        return (
          <div key={line.key} className="panel check-panel">
            <div className="row-between">
              <strong>{productLabel(line.product)}</strong>
              <span className={entered === needed ? "ok-text" : "muted"}>
                {entered} of {needed}
              </span>
            </div>
            <textarea
              className="input mono serials"
              aria-label={`Serial numbers of ${productLabel(line.product)}`}
              autoFocus={n === 0 && firstField === "serials"}
              style={{ height: Math.min(34 + 20 * (needed - 1), 140) }}
              placeholder={`Scan or type the serial number / IMEI of each piece, one per line (${needed})`}
              value={serialText[index] ?? (line.serials ?? []).join("\n")}
              onChange={(e) => {
                onSerialText((m) => ({ ...m, [index]: e.target.value }));
                useCartStore.getState().update(index, { serials: serialsFromText(e.target.value, needed) });
              }}
            />
            {(line.product.warrantyMonths ?? 0) > 0 && (
              <span className="muted small">{line.product.warrantyMonths}-month warranty is printed on the bill with these numbers.</span>
            )}
          </div>
        );
      })}
      {needs.rxLines.length > 0 && !rx && !rxNote && (
        <div className="panel check-panel">
          <div className="row">
            <strong className="grow">Prescription medicines</strong>
            <Badge kind="rx">Rx</Badge>
          </div>
          <span>{needs.rxLines.map((l) => productLabel(l.product)).join(", ")}</span>
          <label className="tick">
            <input type="checkbox" autoFocus={firstField === "paper"} checked={paperTick} onChange={(e) => onPaperTick(e.target.checked)} />
            Paper prescription seen and returned to the customer
          </label>
          <div>
            <Button size="sm" onClick={onAttachRx}>
              Attach saved prescription
            </Button>
          </div>
        </div>
      )}
      {needs.controlledLines.length > 0 && !customer && (
        <Callout
          kind="warn"
          action={
            onPickPatient ? (
              <Button size="sm" autoFocus={firstField === "patient"} onClick={onPickPatient}>
                Add patient
              </Button>
            ) : undefined
          }
        >
          Controlled medicines are recorded in the register with the patient's name.
        </Callout>
      )}
      {needs.allergyOpen.length > 0 && customer && (
        <Callout kind="danger">
          {customer.name} is allergic to {customer.allergies}. Remove {needs.allergyOpen.map((l) => l.product.name).join(", ")} or choose Pharmacist override on
          the line.
        </Callout>
      )}
      {needs.pharmacistNeeded && (
        <div className="panel check-panel">
          <div className="row">
            <strong className="grow">{needs.controlledLines.length > 0 ? "Controlled medicine" : "Allergy override"}</strong>
            {firstControlled?.product.controlled && <Badge kind="ctrl">{firstControlled.product.controlled}</Badge>}
          </div>
          <span>
            {approvalList}. A pharmacist approves with their PIN; their name is saved with the sale
            {needs.controlledLines.length > 0 ? " and in the controlled register" : ""}.
          </span>
          <div className="form-grid">
            <Field label="Pharmacist">
              {(id) => (
                <select id={id} className="input select" value={pharmacist} onChange={(e) => onPharmacist(e.target.value)}>
                  {approvers.map(([uid, name]) => (
                    <option key={uid} value={uid}>
                      {name}
                    </option>
                  ))}
                </select>
              )}
            </Field>
            <Field label="Pharmacist PIN">
              {(id) => <PinInput id={id} autoFocus={firstField === "pin"} value={pin} max={6} onChange={onPin} />}
            </Field>
          </div>
        </div>
      )}
    </div>
  );
}
