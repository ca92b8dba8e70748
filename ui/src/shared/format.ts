// How money, counts, dates and times read everywhere, and how typed money is read back.

export const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const DASH = "—";
const MINUS = "\u2212";

/** Indian grouping of a non-negative whole-number digit string: 12,34,567. */
function groupDigits(digits: string): string {
  if (digits.length <= 3) return digits;
  const last3 = digits.slice(-3);
  let rest = digits.slice(0, -3);
  const parts: string[] = [];
  while (rest.length > 2) {
    parts.unshift(rest.slice(-2));
    rest = rest.slice(0, -2);
  }
  if (rest) parts.unshift(rest);
  return parts.join(",") + "," + last3;
}

/** Digits of |paisa| as rupees: no decimals when whole, else exactly two. */
function rupeesText(absPaisa: number): string {
  const whole = Math.floor(absPaisa / 100);
  const frac = absPaisa - whole * 100;
  if (frac === 0) return groupDigits(String(whole));
  const cents = Math.round(frac);
  if (cents >= 100) return groupDigits(String(whole + 1)) + ".00";
  return groupDigits(String(whole)) + "." + String(cents).padStart(2, "0");
}

/** Rounds halves upwards (away from zero for the magnitude). */
function roundPaisa(amount: number): number {
  return Math.sign(amount) * Math.round(Math.abs(amount));
}

export function formatMoney(amount?: number | null): string {
  const p = roundPaisa(amount ?? 0);
  const text = "Rs " + rupeesText(Math.abs(p));
  return p < 0 ? MINUS + " " + text : text;
}

export function formatAmount(amount: number): string {
  const text = rupeesText(Math.abs(amount));
  return amount < 0 ? "-" + text : text;
}

/** A whole count with Indian grouping; a negative one begins with the minus sign (−1,200). */
export function formatCount(n: number): string {
  const r = Math.round(n);
  const text = groupDigits(String(Math.abs(r)));
  return r < 0 ? MINUS + text : text;
}

function shortNumber(v: number): string {
  return v.toFixed(2).replace(/0+$/, "").replace(/\.$/, "");
}

export function formatMoneyShort(amount: number): string {
  const rupees = amount / 100;
  const abs = Math.abs(rupees);
  if (abs >= 10_000_000) return "Rs " + shortNumber(rupees / 10_000_000) + " crore";
  if (abs >= 100_000) return "Rs " + shortNumber(rupees / 100_000) + " lakh";
  return formatMoney(amount);
}

// A decimal number with an optional sign and exponent; Number() alone would
// also take hex, octal and binary forms ("0x10").
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

export function parseMoney(text: string): number | null {
  let t = text.replace(/[,\s]/g, "");
  t = t.replace(/^rs\.?/i, "");
  if (t === "" || !DECIMAL.test(t)) return null;
  const n = Number(t);
  if (!Number.isFinite(n)) return null;
  return Math.round(n * 100);
}

export function moneyInputText(amount?: number | null): string {
  if (amount === null || amount === undefined) return "";
  if (amount % 100 === 0) return String(amount / 100);
  return (amount / 100).toFixed(2);
}

const pad2 = (n: number) => String(n).padStart(2, "0");

export function localDate(at: Date = new Date()): string {
  return `${at.getFullYear()}-${pad2(at.getMonth() + 1)}-${pad2(at.getDate())}`;
}

export function parseLocalDate(date: string): Date {
  const [y, m, d] = date.slice(0, 10).split("-").map((x) => parseInt(x, 10));
  return new Date(y, Number.isFinite(m) ? m - 1 : 0, Number.isFinite(d) ? d : 1);
}

export function addDays(date: string, days: number): string {
  const d = parseLocalDate(date);
  d.setDate(d.getDate() + days);
  return localDate(d);
}

export function daysFromToday(date: string): number {
  const today = parseLocalDate(localDate());
  return Math.round((parseLocalDate(date).getTime() - today.getTime()) / 86_400_000);
}

/** A text longer than 10 characters is a timestamp; shorter is a local date. */
function asLocalDay(value: string): Date {
  return value.length > 10 ? new Date(value) : parseLocalDate(value);
}

export function formatDate(value?: string | null): string {
  if (!value) return DASH;
  const d = asLocalDay(value);
  return `${d.getDate()} ${MONTHS[d.getMonth()]} ${d.getFullYear()}`;
}

export function formatDayMonth(value?: string | null): string {
  if (!value) return DASH;
  const d = asLocalDay(value);
  return `${d.getDate()} ${MONTHS[d.getMonth()]}`;
}

export function formatMonth(value?: string | null): string {
  if (!value) return DASH;
  const d = parseLocalDate(value.slice(0, 10));
  return `${MONTHS[d.getMonth()]} ${d.getFullYear()}`;
}

export function formatTime(ts: string): string {
  const d = new Date(ts);
  const h = d.getHours();
  const h12 = h % 12 === 0 ? 12 : h % 12;
  return `${h12}:${pad2(d.getMinutes())} ${h < 12 ? "AM" : "PM"}`;
}

export function formatWhen(ts?: string | null, now: Date = new Date()): string {
  if (!ts) return DASH;
  const d = new Date(ts);
  const day = localDate(d);
  const today = localDate(now);
  if (day === today) return formatTime(ts);
  if (day === addDays(today, -1)) return "Yesterday " + formatTime(ts);
  const year = d.getFullYear() === now.getFullYear() ? "" : " " + d.getFullYear();
  return `${d.getDate()} ${MONTHS[d.getMonth()]}${year}, ${formatTime(ts)}`;
}

export function formatAgo(ts?: string | null, now: Date = new Date()): string {
  if (!ts) return "Never";
  const minutes = Math.round((now.getTime() - new Date(ts).getTime()) / 60_000);
  if (minutes < 1) return "Just now";
  if (minutes < 60) return `${minutes} min ago`;
  return formatWhen(ts, now);
}

// Units written as symbols read the same for any count: 5 kg, 250 g, 100 ml.
const UNIT_SYMBOLS = new Set(["g", "kg", "mg", "mcg", "µg", "ml", "l", "ltr", "cl", "m", "cm", "mm", "km", "oz", "lb", "lbs", "pcs", "iu", "each"]);

/**
 * The plural of a word or unit name, its last word taking the ending in the
 * case the word is written in: tablet → tablets, Strip → Strips, batch →
 * batches, entry → entries, BOX → BOXES; unit symbols (kg, g, ml) stay as they are.
 */
export function pluralWord(word: string): string {
  const last = word.match(/[A-Za-z]+$/)?.[0];
  if (!last || UNIT_SYMBOLS.has(last.toLowerCase()) || UNIT_SYMBOLS.has(word.trim().toLowerCase())) return word;
  const upper = last.length > 1 && last === last.toUpperCase();
  const lower = last.toLowerCase();
  let ending: string;
  let stem = word;
  if (/[^aeiou]y$/.test(lower)) {
    stem = word.slice(0, -1);
    ending = "ies";
  } else if (/(x|ch|sh|s)$/.test(lower)) ending = "es";
  else ending = "s";
  return stem + (upper ? ending.toUpperCase() : ending);
}

/** The count and the word, the word in the plural unless the count is exactly 1: 1 batch, 3 batches, 5 kg. */
export function plural(count: number, word: string): string {
  return formatCount(count) + " " + (count === 1 ? word : pluralWord(word));
}

/** A change of quantity with its sign: +5, −5 (the minus sign U+2212), 0. */
export function formatSigned(n: number): string {
  const r = Math.round(n);
  const text = groupDigits(String(Math.abs(r)));
  return r > 0 ? "+" + text : r < 0 ? MINUS + text : text;
}

/** The first word of a person's name. */
export function firstName(name: string): string {
  return name.trim().split(/\s+/)[0];
}

export function initials(name: string): string {
  return name
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => Array.from(w)[0])
    .join("")
    .toUpperCase();
}
