// The prescription dialog: attach a saved prescription or note that a paper one was seen.
import { FileCheck } from "lucide-react";
import { showError } from "../shared/errors";
import { formatDate, localDate } from "../shared/format";
import { showToast } from "../shared/store";
import { Badge } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { useCartStore } from "../shared/cart/cartStore";
import { useActivePrescriptions } from "./sellQueries";
import type { RxEntry } from "./sellTypes";
import { customerCommands } from "../customers";

export const paperNote = (today: string = localDate()) => `Paper prescription seen ${today}`;

export async function attachPrescription(rx: RxEntry) {
  const cart = useCartStore.getState();
  if (!cart.customer) {
    try {
      const page = (await customerCommands.customer(rx.customerId));
      useCartStore.getState().setCustomer(page.customer);
    } catch (e) {
      showError(e);
    }
  }
  useCartStore.getState().setRx({ id: rx.id, number: rx.number, doctorName: rx.doctorName });
  showToast(`${rx.number} attached.`);
}

export function AttachPrescriptionDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const customer = useCartStore((s) => s.customer);
  const list = useActivePrescriptions(customer?.id ?? null, open);
  const rows = list.data ?? [];
  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Attach prescription"
      sub={customer ? `Prescriptions on file for ${customer.name}` : "Saved prescriptions, or confirm a paper one"}
    >
      <div className="stack">
        <div className="rx-list">
          {rows.length === 0 ? (
            <p className="muted">No saved prescriptions{customer ? ` for ${customer.name}` : ""}.</p>
          ) : (
            rows.map((r) => (
              <button
                key={r.id}
                type="button"
                className="rx-item"
                onClick={async () => {
                  await attachPrescription(r);
                  onClose();
                }}
              >
                <span className="grow">
                  <strong>
                    {r.number} · {r.customerName}
                  </strong>
                  <span className="muted small">
                    {[r.doctorName, r.dateWritten ? formatDate(r.dateWritten) : null, r.lines.map((l) => l.name).join(", ")]
                      .filter((x) => !!x)
                      .join(" · ")}
                  </span>
                </span>
                {r.refillDue && <Badge kind="warn">Refill due</Badge>}
              </button>
            ))
          )}
        </div>
        <button
          type="button"
          className="paper-btn"
          onClick={() => {
            useCartStore.getState().setRxNote(paperNote());
            showToast("Recorded that the paper prescription was seen.");
            onClose();
          }}
        >
          <FileCheck size={20} aria-hidden />
          <span>
            <strong>Paper prescription seen and returned to the customer</strong>
            <span className="muted small">To keep a copy, save it from Prescriptions with a photo of the slip.</span>
          </span>
        </button>
      </div>
    </Modal>
  );
}
