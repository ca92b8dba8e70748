import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "@testing-library/react";
import { ExpiryBadge, ProductBadges, defaultUnitOf, expiryBucket, findUnit, formatStock, productLabel, productName } from "./display";
import type { Product } from "./types";

const tablets: Product = {
  id: "p",
  name: "Panadol",
  strength: "500mg",
  baseUnit: "Tablet",
  defaultUnit: "Strip",
  units: [
    { id: "u1", name: "Tablet", factor: 1, price: 200 },
    { id: "u2", name: "Strip", factor: 10, price: 1800 },
  ],
  sellable: 34,
};

const weighed = {
  ...tablets,
  baseUnit: "g",
  defaultUnit: "kg",
  units: [
    { id: "g", name: "g", factor: 1, price: 48 },
    { id: "kg", name: "kg", factor: 1000, price: 48000 },
  ],
};

describe("units and stock", () => {
  it.each([
    ["strips with a remainder", tablets, 34, "3 strips + 4"],
    ["whole strips", tablets, 30, "3 strips"],
    ["base unit default, singular", { ...tablets, defaultUnit: "Tablet" }, 1, "1 tablet"],
    ["unknown default falls back to the first unit", { ...tablets, defaultUnit: "Box" }, 3, "3 tablets"],
    ["no units reads the base unit", { ...tablets, units: [] }, 2, "2 tablets"],
    ["less than one pack", tablets, 4, "0 strips + 4"],
    ["zero", tablets, 0, "0 strips"],
    ["grouped counts", { ...tablets, defaultUnit: "Tablet" }, 123456, "1,23,456 tablets"],
    ["kilograms stay kg", weighed, 5000, "5 kg"],
    ["kilograms with grams left over", weighed, 5250, "5 kg + 250"],
    ["grams stay g", { ...weighed, defaultUnit: "g" }, 250, "250 g"],
  ])("formatStock: %s", (_, p, qty, text) => {
    expect(formatStock(p, qty)).toBe(text);
  });

  it("finds units by exact name, else the first", () => {
    expect(findUnit(tablets, "Strip")?.id).toBe("u2");
    expect(findUnit(tablets, "strip")?.id).toBe("u1");
    expect(findUnit(tablets, null)?.id).toBe("u1");
    expect(defaultUnitOf(tablets)?.id).toBe("u2");
    expect(defaultUnitOf({ ...tablets, defaultUnit: null })?.id).toBe("u1");
    expect(findUnit({ units: [] }, "Strip")).toBeUndefined();
  });
});

describe("names", () => {
  it.each([
    ["strength", tablets, "Panadol 500mg", "Panadol 500mg"],
    ["no strength", { ...tablets, strength: null }, "Panadol", "Panadol"],
    ["attributes", { ...tablets, name: "Shirt", strength: null, attributes: { Colour: "Black", Size: "M" } }, "Shirt", "Shirt · Black · M"],
    ["empty values dropped", { ...tablets, name: "Shirt", strength: null, attributes: { Colour: "", Size: "M" } }, "Shirt", "Shirt · M"],
    ["no attributes", { ...tablets, name: "Shirt", strength: "", attributes: null }, "Shirt", "Shirt"],
  ])("%s", (_, p, name, label) => {
    expect(productName(p)).toBe(name);
    expect(productLabel(p)).toBe(label);
  });
});

describe("expiry", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 2, 10, 15, 30));
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    [null, "ok"],
    ["", "ok"],
    ["2026-03-09", "expired"],
    ["2025-12-31", "expired"],
    ["2026-03-10", "d30"],
    ["2026-04-09", "d30"],
    ["2026-04-10", "d90"],
    ["2026-06-08", "d90"],
    ["2026-06-09", "ok"],
  ])("bucket of %s is %s", (date, bucket) => {
    expect(expiryBucket(date)).toBe(bucket);
  });

  it.each([
    [null, "—", null],
    ["2026-03-01", "Expired 1 Mar", "badge-danger"],
    ["2026-03-11", "Exp in 1 day", "badge-warn"],
    ["2026-03-10", "Exp in 0 days", "badge-warn"],
    ["2026-04-09", "Exp in 30 days", "badge-warn"],
    ["2026-05-20", "Exp May 2026", "badge-warn"],
    ["2027-01-15", "Exp Jan 2027", null],
  ])("badge of %s", (date, text, cls) => {
    const { container } = render(<ExpiryBadge date={date} />);
    expect(container.textContent).toBe(text);
    const el = container.firstElementChild!;
    if (cls) expect(el.classList.contains(cls)).toBe(true);
    else expect(el.className === "badge" || el.className === "muted").toBe(true);
  });
});

describe("product badges", () => {
  it.each([
    [{}, []],
    [{ rxRequired: true }, ["Prescription required"]],
    [{ rxRequired: true, controlled: "Schedule IV", coldChain: true }, ["Prescription required", "Controlled medicine · Schedule IV", "Store at 2–8°C"]],
    [{ controlled: "" , coldChain: true }, ["Store at 2–8°C"]],
  ])("%o", (p, titles) => {
    const { container } = render(<ProductBadges product={p} />);
    expect([...container.querySelectorAll(".badge")].map((b) => b.getAttribute("title"))).toEqual(titles);
  });
});
