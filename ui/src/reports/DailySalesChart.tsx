// Bars of sales per day over the period, with profit bars in front when asked.
import { formatDayMonth, formatMoney } from "../shared/format";
import { dailyChart, dailyDays, fmt1 } from "./charts";
import type { Totals } from "./reports";
import { ChartGrid } from "./ChartGrid";

export function DailySalesChart({ days, from, to, withProfit }: { days: Totals["daily"]; from: string; to: string; withProfit: boolean }) {
  const list = dailyDays(days, from, to);
  const m = dailyChart(list);
  return (
    <svg className="daily-chart" viewBox="0 0 760 200" role="img" aria-label="Daily sales" preserveAspectRatio="xMidYMid meet">
      <ChartGrid grid={m.grid} right={750} />
      {m.bars.map((b) => (
        <g key={b.date}>
          <rect className={withProfit ? "bar-faint" : "bar-sales"} x={fmt1(b.x)} width={fmt1(b.w)} y={fmt1(b.ySales)} height={fmt1(Math.max(0, m.baseY - b.ySales))}>
            <title>{`${formatDayMonth(b.date)}: ${formatMoney(b.sales)}`}</title>
          </rect>
          {withProfit && (
            <rect className="bar-profit" x={fmt1(b.x)} width={fmt1(b.w)} y={fmt1(b.yProfit)} height={fmt1(Math.max(0, m.baseY - b.yProfit))}>
              <title>{`${formatDayMonth(b.date)}: ${formatMoney(b.sales)}`}</title>
            </rect>
          )}
        </g>
      ))}
      {m.labels.map((l) => (
        <text key={l.x} className="chart-label" x={fmt1(l.x)} y={192} textAnchor="middle">
          {l.text}
        </text>
      ))}
    </svg>
  );
}
