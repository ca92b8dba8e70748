// The table of a purchase's lines as they are typed: an order's or a supplier bill's.
import { Fragment, type ReactNode } from "react";
import { Skeleton } from "../shared/widgets";
import { unitOption, type UnitChoice } from "./orders";

export interface PurchaseLine {
  key: string;
  name: string;
  units: UnitChoice[];
  unitName: string;
  /** The product could not be read. */
  missing?: boolean;
}

/**
 * A skeleton of `skeletonRows` while the saved lines are read (`lines` null),
 * nothing while there are none, else the table with `head` as its header
 * cells and `row` drawing each line.
 */
export function LineTable<L extends PurchaseLine>({
  lines,
  skeletonRows,
  className,
  head,
  row,
}: {
  lines: L[] | null;
  skeletonRows: number;
  className?: string;
  head: ReactNode;
  row: (l: L) => ReactNode;
}) {
  if (lines === null) return <Skeleton rows={skeletonRows} />;
  if (lines.length === 0) return null;
  return (
    <div className="table-scroll">
      <table className={"table line-table" + (className ? " " + className : "")}>
        <thead>
          <tr>{head}</tr>
        </thead>
        <tbody>
          {lines.map((l) => (
            <Fragment key={l.key}>{row(l)}</Fragment>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** The line's product: its name, a line under it, and a mark when it could not be read. */
export function LineNameCell({ line, sub }: { line: PurchaseLine; sub?: ReactNode }) {
  return (
    <td className="line-name">
      <div className="strong">{line.name}</div>
      {sub}
      {line.missing && <div className="small text-danger">Couldn't read this product.</div>}
    </td>
  );
}

/** The unit the line's quantity is counted in. */
export function UnitSelect({ line, onChange }: { line: PurchaseLine; onChange: (unitName: string) => void }) {
  return (
    <select className="input select" aria-label={"Unit for " + line.name} value={line.unitName} onChange={(e) => onChange(e.target.value)}>
      {line.units.map((u) => (
        <option key={u.name} value={u.name}>
          {unitOption(u)}
        </option>
      ))}
    </select>
  );
}
