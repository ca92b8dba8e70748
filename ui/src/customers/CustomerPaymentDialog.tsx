// Recording money a customer pays off an account.
import { useState } from "react";
import { showError } from "../shared/errors";
import { formatMoney } from "../shared/format";
import { invalidateAll } from "../shared/queryClient";
import { showToast } from "../shared/store";
import { Button, Field, Input, MoneyInput, Segmented } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { initialPaymentText, paymentAmount, paymentMethods, paymentToast } from "./editor";
import { customerApi } from "./queries";
import type { Customer } from "./types";

export function CustomerPaymentDialog({ customer, onClose }: { customer: Customer | null; onClose: () => void }) {
  const [openFor, setOpenFor] = useState<string | null>(null);
  const [amount, setAmount] = useState("");
  const [note, setNote] = useState("");
  // The method is kept between openings while the owning screen stays.
  const [method, setMethod] = useState("cash");
  const [saving, setSaving] = useState(false);
  // Each opening for a customer starts from what is owed; a reload while open keeps what was typed.
  if ((customer?.id ?? null) !== openFor) {
    setOpenFor(customer?.id ?? null);
    if (customer) {
      setAmount(initialPaymentText(customer.balance));
      setNote("");
    }
  }
  const value = paymentAmount(amount);

  const save = async () => {
    if (!customer || value === null || saving) return;
    setSaving(true);
    try {
      const balance = await customerApi.receivePayment(customer.id, value, method, note.trim() === "" ? null : note);
      void invalidateAll();
      showToast(paymentToast(value, customer.name, balance));
      onClose();
    } catch (err) {
      showError(err);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      open={customer !== null}
      onClose={onClose}
      title="Receive payment"
      sub={customer ? `${customer.name} owes ${formatMoney(customer.balance)}` : undefined}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" disabled={value === null} busy={saving} onClick={save}>
            Save payment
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
        <Field label="Amount">{(id) => <MoneyInput id={id} big autoFocus value={amount} onChange={setAmount} />}</Field>
        <div className="field">
          <span className="field-label">Received as</span>
          <Segmented label="Received as" value={method} options={paymentMethods} onChange={setMethod} />
        </div>
        <Field label="Note">{(id) => <Input id={id} placeholder="Optional" value={note} onChange={(e) => setNote(e.target.value)} />}</Field>
        <button type="submit" hidden />
      </form>
    </Modal>
  );
}
