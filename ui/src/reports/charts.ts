// The geometry of the two charts: sales through the day on Home and daily
// sales on the Reports screen. Values are paisa; coordinates SVG units.
import { MONTHS, addDays } from "../shared/format";

/** 1, 2, 5 or 10 times a power of ten: the first that is at least v. */
export function niceStep(v: number): number {
  const p = Math.pow(10, Math.floor(Math.log10(Math.max(v, 1))));
  for (const m of [1, 2, 5, 10]) if (m * p >= v) return m * p;
  return 10 * p;
}

/** Axis label of a money value: 1.5L, 12k, 450 (rupees). */
export function axisMoney(paisa: number): string {
  if (paisa === 0) return "0";
  const r = paisa / 100;
  if (r >= 100_000) {
    const l = Math.round((r / 100_000) * 10) / 10;
    return (Number.isInteger(l) ? String(l) : l.toFixed(1)) + "L";
  }
  if (r >= 1000) return Math.round(r / 1000) + "k";
  return String(Math.round(r));
}

export function hourLabel(h: number): string {
  if (h < 12) return `${h} am`;
  if (h === 12) return "12 pm";
  return `${h - 12} pm`;
}

export function cumulative(hourly: number[] | undefined): number[] {
  const out: number[] = [];
  let sum = 0;
  for (let h = 0; h < 24; h++) {
    sum += hourly?.[h] ?? 0;
    out.push(sum);
  }
  return out;
}

export interface Point {
  x: number;
  y: number;
}

export interface DayChartModel {
  step: number;
  top: number;
  grid: { value: number; y: number; label: string }[];
  hours: { x: number; label: string }[];
  typical: Point[];
  today: Point[];
  baseY: number;
}

export const DAY_X = (hour: number) => 52 + ((hour - 8) / 16) * 690;

/** The points of a cumulative series from 8:00 up to time t. */
export function seriesLine(series: number[], t: number, y: (v: number) => number): Point[] {
  const pts: Point[] = [{ x: DAY_X(8), y: y(series[7]) }];
  for (let h = 8; h <= 23; h++) {
    if (h + 1 > t) {
      if (t > h) pts.push({ x: DAY_X(t), y: y(series[h]) });
      break;
    }
    pts.push({ x: DAY_X(h + 1), y: y(series[h]) });
  }
  return pts;
}

export function dayChart(d: { hourlyToday?: number[]; hourlyTypical?: number[]; hourNow: number }): DayChartModel {
  const today = cumulative(d.hourlyToday);
  const typical = cumulative(d.hourlyTypical);
  const now = Math.min(24, Math.max(8, d.hourNow));
  const current = today[Math.min(23, Math.floor(d.hourNow))] ?? 0;
  const peak = Math.max(typical[23], current, 1);
  const step = niceStep(peak / 3);
  const top = Math.ceil(peak / step) * step;
  const y = (v: number) => 18 + (1 - v / top) * 134;
  const grid = [0, step, 2 * step, 3 * step].filter((v) => v <= top).map((v) => ({ value: v, y: y(v), label: axisMoney(v) }));
  const hours = [8, 11, 14, 17, 20, 23].map((h) => ({ x: DAY_X(h), label: hourLabel(h) }));
  return { step, top, grid, hours, typical: seriesLine(typical, 24, y), today: seriesLine(today, now, y), baseY: y(0) };
}

export const fmt1 = (v: number) => v.toFixed(1);

export function pointsAttr(pts: Point[]): string {
  return pts.map((p) => `${fmt1(p.x)},${fmt1(p.y)}`).join(" ");
}

export interface DailyDay {
  date: string;
  sales: number;
  profit: number;
}

export const DAILY_MAX_DAYS = 401;

/** One entry per day from `from` to `to` (at most 401), with that day's figures or zeros. */
export function dailyDays(daily: { date: string; sales: number; profit: number | null }[], from: string, to: string): DailyDay[] {
  const by = new Map(daily.map((r) => [r.date, r]));
  const out: DailyDay[] = [];
  for (let d = from; d <= to && out.length < DAILY_MAX_DAYS; d = addDays(d, 1)) {
    const r = by.get(d);
    out.push({ date: d, sales: r?.sales ?? 0, profit: r?.profit ?? 0 });
  }
  return out;
}

export interface DailyChartModel {
  step: number;
  top: number;
  width: number;
  grid: { value: number; y: number; label: string }[];
  bars: { x: number; w: number; ySales: number; yProfit: number; date: string; sales: number }[];
  labels: { x: number; text: string }[];
  baseY: number;
}

export function dailyChart(days: DailyDay[]): DailyChartModel {
  const n = Math.max(1, days.length);
  const max = Math.max(1, ...days.map((d) => d.sales));
  const unit = Math.pow(10, Math.floor(Math.log10(max / 3)));
  const step = Math.ceil(max / 3 / unit) * unit;
  const top = 3 * step;
  const width = 698 / n;
  const y = (v: number) => 14 + (1 - v / top) * 160;
  const grid = [0, step, 2 * step, 3 * step].map((v) => ({ value: v, y: y(v), label: axisMoney(v) }));
  const inset = Math.min(2, 0.15 * width);
  const w = Math.max(1, width - Math.min(4, 0.3 * width));
  const bars = days.map((d, i) => ({ x: 52 + i * width + inset, w, ySales: y(d.sales), yProfit: y(Math.max(0, d.profit)), date: d.date, sales: d.sales }));
  const at =
    days.length <= 8
      ? days.map((_, i) => i)
      : [...new Set([0, Math.floor(days.length / 4), Math.floor(days.length / 2), Math.floor((3 * days.length) / 4), days.length - 1])];
  const labels = at.map((i) => {
    const [, m, dd] = days[i].date.split("-").map(Number);
    return { x: 52 + i * width + width / 2, text: `${dd} ${MONTHS[m - 1]}` };
  });
  return { step, top, width, grid, bars, labels, baseY: y(0) };
}
