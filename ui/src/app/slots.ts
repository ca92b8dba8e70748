// Fills the floor's slots with the areas that build them.
import { fillSlots } from "../shared/slots";
import { dispensePrescription } from "../rx";
import { LabelsDialog } from "../sales";

export function provideSlots() {
  fillSlots({ dispensePrescription, LabelsDialog });
}
