import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  addDays,
  daysFromToday,
  formatAgo,
  formatAmount,
  formatCount,
  formatDate,
  formatDayMonth,
  formatMoney,
  formatMoneyShort,
  formatMonth,
  formatTime,
  formatWhen,
  initials,
  localDate,
  moneyInputText,
  parseLocalDate,
  parseMoney,
  plural,
  pluralWord,
  formatSigned,
} from "./format";

describe("money", () => {
  it.each([
    [0, "Rs 0"],
    [null, "Rs 0"],
    [undefined, "Rs 0"],
    [5, "Rs 0.05"],
    [125000, "Rs 1,250"],
    [125050, "Rs 1,250.50"],
    [-125050, "\u2212 Rs 1,250.50"],
    [-125000, "\u2212 Rs 1,250"],
    [100000000, "Rs 10,00,000"],
    [123456789, "Rs 12,34,567.89"],
    [12345678900, "Rs 12,34,56,789"],
    [99.5, "Rs 1"],
    [0.5, "Rs 0.01"],
  ])("formatMoney(%s) = %s", (amount, text) => {
    expect(formatMoney(amount as number | null | undefined)).toBe(text);
  });

  it.each([
    [125050, "1,250.50"],
    [-125000, "-1,250"],
    [12.5, "0.13"],
    [100000, "1,000"],
  ])("formatAmount(%s) = %s", (amount, text) => {
    expect(formatAmount(amount)).toBe(text);
  });

  it.each([
    [9999999, "Rs 99,999.99"],
    [10000000, "Rs 1 lakh"],
    [22500000, "Rs 2.25 lakh"],
    [150000000, "Rs 15 lakh"],
    [1000000000, "Rs 1 crore"],
    [1500000000, "Rs 1.5 crore"],
  ])("formatMoneyShort(%s) = %s", (amount, text) => {
    expect(formatMoneyShort(amount)).toBe(text);
  });

  it.each([
    ["Rs. 1,250.5", 125050],
    ["1250", 125000],
    ["12,50,000", 125000000],
    ["  rs 12  ", 1200],
    ["RS.7", 700],
    ["Rs 0.005", 1],
    ["-50", -5000],
    ["1e2", 10000],
    ["", null],
    ["   ", null],
    ["Rs", null],
    ["abc", null],
    ["12abc", null],
    ["0x10", null],
    ["0b11", null],
    ["Infinity", null],
    [".5", 50],
    ["+12.", 1200],
    ["1.5e-2", 2],
  ])("parseMoney(%j) = %s", (text, paisa) => {
    expect(parseMoney(text)).toBe(paisa);
  });

  it.each([
    [null, ""],
    [undefined, ""],
    [125000, "1250"],
    [125050, "1250.50"],
    [5, "0.05"],
  ])("moneyInputText(%s) = %j", (amount, text) => {
    expect(moneyInputText(amount as number | null | undefined)).toBe(text);
  });

  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1,000"],
    [100000, "1,00,000"],
    [1234567, "12,34,567"],
    [-1234567, "\u221212,34,567"],
    [12.6, "13"],
  ])("formatCount(%s) = %s", (n, text) => {
    expect(formatCount(n)).toBe(text);
  });
});

describe("dates", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2025, 2, 5, 0, 10)); // 5 Mar 2025, 00:10 local
  });
  afterEach(() => vi.useRealTimers());

  it("reads and shifts local dates", () => {
    expect(localDate()).toBe("2025-03-05");
    expect(addDays("2025-03-05", -5)).toBe("2025-02-28");
    expect(addDays("2024-02-28", 1)).toBe("2024-02-29");
    expect(addDays("2025-12-31", 1)).toBe("2026-01-01");
    expect(parseLocalDate("2025-07").getTime()).toBe(new Date(2025, 6, 1).getTime());
    expect(parseLocalDate("2025").getTime()).toBe(new Date(2025, 0, 1).getTime());
    expect(daysFromToday("2025-03-04")).toBe(-1);
    expect(daysFromToday("2025-03-05")).toBe(0);
    expect(daysFromToday("2025-04-04")).toBe(30);
  });

  it("formats days, months and missing values", () => {
    expect(formatDate("2025-03-05")).toBe("5 Mar 2025");
    expect(formatDate(new Date(2025, 0, 9, 15).toISOString())).toBe("9 Jan 2025");
    expect(formatDate(null)).toBe("—");
    expect(formatDayMonth("2025-11-21")).toBe("21 Nov");
    expect(formatDayMonth(undefined)).toBe("—");
    expect(formatMonth("2025-03-05T10:00:00.000Z")).toBe("Mar 2025");
    expect(formatMonth(null)).toBe("—");
  });

  it("formats times of day", () => {
    expect(formatTime(new Date(2025, 2, 5, 15, 5).toISOString())).toBe("3:05 PM");
    expect(formatTime(new Date(2025, 2, 5, 0, 7).toISOString())).toBe("12:07 AM");
    expect(formatTime(new Date(2025, 2, 5, 12, 0).toISOString())).toBe("12:00 PM");
  });

  it("formatWhen names today, yesterday and older days", () => {
    expect(formatWhen(null)).toBe("—");
    expect(formatWhen(new Date(2025, 2, 5, 0, 5).toISOString())).toBe("12:05 AM");
    expect(formatWhen(new Date(2025, 2, 4, 23, 50).toISOString())).toBe("Yesterday 11:50 PM");
    expect(formatWhen(new Date(2025, 0, 2, 9, 30).toISOString())).toBe("2 Jan, 9:30 AM");
    expect(formatWhen(new Date(2024, 2, 5, 15, 5).toISOString())).toBe("5 Mar 2024, 3:05 PM");
  });

  it("formatAgo counts minutes, then falls back to formatWhen", () => {
    const ago = (ms: number) => new Date(Date.now() - ms).toISOString();
    expect(formatAgo(null)).toBe("Never");
    expect(formatAgo(ago(29_000))).toBe("Just now");
    expect(formatAgo(ago(90_000))).toBe("2 min ago");
    expect(formatAgo(ago(59 * 60_000))).toBe("59 min ago");
    expect(formatAgo(ago(60 * 60_000))).toBe("Yesterday 11:10 PM");
  });
});

describe("text", () => {
  it.each([
    [1, "batch", "1 batch"],
    [3, "batch", "3 batches"],
    [0, "item", "0 items"],
    [100000, "item", "1,00,000 items"],
    [2, "expired batch", "2 expired batches"],
    [1, "box", "1 box"],
    [2, "box", "2 boxes"],
    [2, "dish", "2 dishes"],
    [2, "bus", "2 buses"],
    // Words ending in a consonant and y.
    [3, "entry", "3 entries"],
    [2, "day", "2 days"],
    [1, "delivery", "1 delivery"],
    // Unit names: symbols stay as they are, names keep the case they are written in.
    [5, "kg", "5 kg"],
    [250, "g", "250 g"],
    [100, "ml", "100 ml"],
    [2, "mg", "2 mg"],
    [5, "KG", "5 KG"],
    [10, "tablet", "10 tablets"],
    [1, "tablet", "1 tablet"],
    [5, "Tablet", "5 Tablets"],
    [2, "Strip", "2 Strips"],
    [3, "BOX", "3 BOXES"],
    [2, "Ampoule", "2 Ampoules"],
    [2, "5ml vial", "2 5ml vials"],
    [0, "kg", "0 kg"],
  ])("plural(%s, %s) = %s", (n, word, text) => {
    expect(plural(n, word)).toBe(text);
  });

  it.each([
    ["tablet", "tablets"],
    ["Strip", "Strips"],
    ["g", "g"],
    ["ml", "ml"],
    ["battery", "batteries"],
    ["", ""],
  ])("pluralWord(%j) = %j", (word, text) => {
    expect(pluralWord(word)).toBe(text);
  });

  it.each([
    [5, "+5"],
    [-5, "\u22125"],
    [-12000, "\u221212,000"],
    [0, "0"],
  ])("formatSigned(%s) = %s", (n, text) => {
    expect(formatSigned(n)).toBe(text);
  });

  it.each([
    ["Ayesha", "A"],
    ["ayesha   khan", "AK"],
    ["Muhammad Ali Raza", "MA"],
    ["  Sana\tMir ", "SM"],
    ["", ""],
  ])("initials(%j) = %s", (name, text) => {
    expect(initials(name)).toBe(text);
  });
});
