// Recording a payment to a supplier.
import { useState } from "react";
import { showError } from "../../shared/errors";
import { formatMoney } from "../../shared/format";
import { invalidateAll } from "../../shared/queryClient";
import { showToast } from "../../shared/store";
import { Button, Field, Input, MoneyInput, Segmented } from "../../shared/widgets";
import { Modal } from "../../shared/widgets/Modal";
import { parseMoney } from "../../shared/format";
import { purchaseApi } from "../queries";
import { payableText, paymentToast } from "../suppliers";
import type { Supplier } from "../types";

type Method = "bank" | "cheque" | "cash";
const METHODS: [Method, string][] = [
  ["bank", "Bank transfer"],
  ["cheque", "Cheque"],
  ["cash", "Cash from drawer"],
];

// The method chosen last is offered again, for the life of the page; the
// amount and reference stay while the dialog opens for the same supplier.
let lastMethod: Method = "bank";
let lastPayment: { id: string; amount: string; reference: string } | null = null;

export function SupplierPaymentDialog({ supplier, onClose }: { supplier: Supplier | null; onClose: () => void }) {
  if (!supplier) return null;
  return <PaymentBody key={supplier.id} supplier={supplier} onClose={onClose} />;
}

function PaymentBody({ supplier, onClose }: { supplier: Supplier; onClose: () => void }) {
  const [start] = useState(() => {
    lastPayment = lastPayment?.id === supplier.id ? lastPayment : { id: supplier.id, amount: payableText(supplier.payable), reference: "" };
    return lastPayment;
  });
  const [amount, setAmountState] = useState(start.amount);
  const [method, setMethodState] = useState<Method>(lastMethod);
  const [reference, setReferenceState] = useState(start.reference);
  const setAmount = (a: string) => {
    lastPayment = { id: supplier.id, amount: a, reference };
    setAmountState(a);
  };
  const setReference = (r: string) => {
    lastPayment = { id: supplier.id, amount, reference: r };
    setReferenceState(r);
  };
  const [busy, setBusy] = useState(false);
  const paisa = parseMoney(amount);
  const setMethod = (m: Method) => {
    lastMethod = m;
    setMethodState(m);
  };

  const save = async () => {
    if (!paisa) return;
    setBusy(true);
    try {
      const balance = await purchaseApi.paySupplier(supplier.id, paisa, method, reference === "" ? null : reference);
      void invalidateAll();
      showToast(paymentToast(paisa, supplier.name, balance));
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
      title="Record payment"
      sub={supplier.name + " · you owe " + formatMoney(supplier.payable)}
      footer={
        <>
          <span className="grow" />
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" busy={busy} disabled={!paisa} onClick={save}>
            Save payment
          </Button>
        </>
      }
    >
      <div className="stack">
        <Field label="Amount">{(id) => <MoneyInput id={id} big autoFocus value={amount} onChange={setAmount} />}</Field>
        <div className="field">
          <label>Paid by</label>
          <Segmented value={method} options={METHODS} onChange={setMethod} label="Paid by" />
        </div>
        <Field label="Reference">
          {(id) => <Input id={id} placeholder="Cheque or transfer number" value={reference} onChange={(e) => setReference(e.target.value)} />}
        </Field>
      </div>
    </Modal>
  );
}
