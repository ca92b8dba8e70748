// A prescription's state as a badge.
import { Badge, type BadgeKind } from "../shared/widgets";
import type { Prescription } from "./types";

export function rxStatus(p: Pick<Prescription, "status" | "refillDue" | "dispensed">): [BadgeKind | undefined, string] {
  if (p.status === "completed") return [undefined, "Completed"];
  if (p.status === "cancelled") return ["danger", "Cancelled"];
  if (p.refillDue) return ["warn", "Refill due"];
  if (p.dispensed > 0) return ["ok", `Dispensed ${p.dispensed}×`];
  return ["info", "Not dispensed"];
}

export function RxStatusBadge({ rx }: { rx: Pick<Prescription, "status" | "refillDue" | "dispensed"> }) {
  const [kind, text] = rxStatus(rx);
  return <Badge kind={kind}>{text}</Badge>;
}
