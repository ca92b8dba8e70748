// Badges and small pieces the purchase screens share.
import { Badge } from "../shared/widgets";

export function purchaseStatusBadge(status: string): { kind: "info" | "danger" | "ok" | null; text: string } {
  switch (status) {
    case "ordered":
      return { kind: "info", text: "Ordered" };
    case "draft":
      return { kind: null, text: "Draft" };
    case "cancelled":
      return { kind: "danger", text: "Cancelled" };
    default:
      return { kind: "ok", text: "Received" };
  }
}

export function PurchaseStatusBadge({ status }: { status: string }) {
  const b = purchaseStatusBadge(status);
  return <Badge kind={b.kind ?? undefined}>{b.text}</Badge>;
}
