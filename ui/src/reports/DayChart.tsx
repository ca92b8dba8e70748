// Cumulative sales through the day: today's line against the typical day's.
import type { Dashboard } from "./dashboard";
import { formatMoneyShort } from "../shared/format";
import { DAY_X, dayChart, fmt1, pointsAttr } from "./charts";
import { ChartGrid } from "./ChartGrid";

export function DayChart({ d }: { d: Pick<Dashboard, "hourlyToday" | "hourlyTypical" | "hourNow" | "typicalDays" | "typicalTotal" | "sales"> }) {
  const m = dayChart(d);
  const last = m.today[m.today.length - 1];
  const typicalEnd = m.typical[m.typical.length - 1];
  const area = `${fmt1(m.today[0].x)},${fmt1(m.baseY)} ${pointsAttr(m.today)} ${fmt1(last.x)},${fmt1(m.baseY)}`;
  return (
    <svg className="day-chart" viewBox="0 0 760 180" role="img" aria-label="Sales through the day" preserveAspectRatio="xMidYMid meet">
      <ChartGrid grid={m.grid} right={742} />
      {m.hours.map((h) => (
        <text key={h.label} className="chart-label" x={fmt1(h.x)} y={172} textAnchor="middle">
          {h.label}
        </text>
      ))}
      {d.typicalDays !== 0 && (
        <>
          <polyline className="chart-typical" points={pointsAttr(m.typical)} />
          <text className="chart-label" x={fmt1(DAY_X(24) - 2)} y={fmt1(typicalEnd.y - 8)} textAnchor="end">
            Typical day {formatMoneyShort(d.typicalTotal)}
          </text>
        </>
      )}
      <polygon className="chart-area" points={area} />
      <polyline className="chart-today" points={pointsAttr(m.today)} />
      <line className="chart-now" x1={fmt1(last.x)} x2={fmt1(last.x)} y1={18} y2={fmt1(m.baseY)} />
      <circle className="chart-dot" cx={fmt1(last.x)} cy={fmt1(last.y)} r={5} />
      <text className="chart-value" x={fmt1(Math.min(last.x + 10, 640))} y={fmt1(last.y - 8)}>
        {formatMoneyShort(d.sales)}
      </text>
    </svg>
  );
}
