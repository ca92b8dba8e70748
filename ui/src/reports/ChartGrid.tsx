// A chart's horizontal money lines with their labels at the left.
import { fmt1 } from "./charts";

export function ChartGrid({ grid, right }: { grid: { value: number; y: number; label: string }[]; right: number }) {
  return (
    <>
      {grid.map((g) => (
        <g key={g.value}>
          <line className="chart-grid" x1={52} x2={right} y1={fmt1(g.y)} y2={fmt1(g.y)} />
          <text className="chart-label" x={44} y={fmt1(g.y + 4)} textAnchor="end">
            {g.label}
          </text>
        </g>
      ))}
    </>
  );
}
