// The order editor's two questions: cancelling the order, and saving before receiving it.
import { Button } from "../../shared/widgets";
import { Modal } from "../../shared/widgets/Modal";

export function CancelOrderDialog({ open, onClose, onCancel }: { open: boolean; onClose: () => void; onCancel: () => void }) {
  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Cancel this order?"
      sub="The order stays in the records as cancelled and can't be sent again."
      footer={
        <>
          <span className="grow" />
          <Button onClick={onClose}>Keep order</Button>
          <Button variant="danger-solid" onClick={onCancel}>
            Cancel order
          </Button>
        </>
      }
    />
  );
}

export function SaveFirstDialog({
  open,
  busy,
  onClose,
  onDiscard,
  onSave,
}: {
  open: boolean;
  busy: boolean;
  onClose: () => void;
  onDiscard: () => void;
  onSave: () => void;
}) {
  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Save your changes first?"
      sub="This order has changes that are not saved yet."
      footer={
        <>
          <span className="grow" />
          <Button onClick={onClose}>Stay here</Button>
          <Button variant="danger" onClick={onDiscard}>
            Discard changes
          </Button>
          <Button variant="primary" busy={busy} onClick={onSave}>
            Save and receive
          </Button>
        </>
      }
    />
  );
}
