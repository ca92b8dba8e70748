// Pieces a lower area shows but a higher one builds: the customer page loads a
// prescription into the till, and the inventory prints shelf labels. The app
// shell fills them in before the first screen draws (app/slots.ts); an empty
// slot does nothing.
import type { ComponentType } from "react";
import type { Product } from "./product";

export interface LabelsDialogProps {
  open: boolean;
  onClose: () => void;
  products: Product[];
}

export interface Slots {
  /** Loads a prescription into the till's cart; false when it could not. */
  dispensePrescription: (id: string) => Promise<boolean>;
  LabelsDialog: ComponentType<LabelsDialogProps>;
}

const slots: Partial<Slots> = {};

export function fillSlots(filled: Slots) {
  Object.assign(slots, filled);
}

export function dispensePrescription(id: string): Promise<boolean> {
  return slots.dispensePrescription?.(id) ?? Promise.resolve(false);
}

export function LabelsDialog(props: LabelsDialogProps) {
  const Dialog = slots.LabelsDialog;
  return Dialog ? <Dialog {...props} /> : null;
}
