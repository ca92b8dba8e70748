// Asks before the whole bill is cleared (Esc on an empty search).
import { plural } from "../../shared/format";
import { Button, Kbd } from "../../shared/widgets";
import { Modal } from "../../shared/widgets/Modal";

export function ClearBillDialog({ open, items, onClose, onClear }: { open: boolean; items: number; onClose: () => void; onClear: () => void }) {
  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Clear this bill?"
      footer={
        <>
          <span className="grow" />
          <Button onClick={onClose}>Keep bill</Button>
          <Button variant="danger-solid" autoFocus onClick={onClear}>
            Clear bill <Kbd>Enter</Kbd>
          </Button>
        </>
      }
    >
      <p>
        {plural(items, "item")} will be removed. Cleared bills are recorded in the audit log. To keep it for later, press F4 to hold instead.
      </p>
    </Modal>
  );
}
