// The row above the search: the current sale, the held ones to resume, and what is attached.
import { formatTime, plural } from "../../shared/format";
import { Badge } from "../../shared/widgets";
import type { HeldSale } from "../sellTypes";

export function SaleTabs({
  lines,
  units,
  held,
  onResume,
  rxNumber,
  wholesale,
}: {
  lines: number;
  units: number;
  held: HeldSale[];
  onResume: (h: HeldSale) => void;
  rxNumber: string | null;
  wholesale: boolean;
}) {
  return (
    <div className="sale-tabs" role="tablist" aria-label="Sales">
      <button type="button" role="tab" aria-selected="true" className="sale-tab on">
        Current sale{lines > 0 ? ` · ${plural(units, "unit")}` : ""}
      </button>
      {held.map((h) => (
        <button key={h.id} type="button" role="tab" aria-selected="false" className="sale-tab" title="Resume held sale" onClick={() => onResume(h)}>
          {h.label} · {formatTime(h.createdAt)}
        </button>
      ))}
      <span className="grow" />
      {rxNumber !== null && <Badge kind="ok">{rxNumber} attached</Badge>}
      {wholesale && <Badge kind="info">Wholesale prices</Badge>}
    </div>
  );
}
