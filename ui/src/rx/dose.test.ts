// Quantities from dose, frequency and days, and the units they read in.
import { describe, expect, it } from "vitest";
import type { ProductUnit } from "../products";
import { cartUnitFor, doseCount, quantityHint, suggestedQty } from "./dose";

const unit = (name: string, factor: number): ProductUnit => ({ id: name, name, factor, price: 100 * factor });
const tabletStrip = [unit("Tablet", 1), unit("Strip", 10)];

describe("dose counts and suggested quantities", () => {
  it.each([
    ["1+0+1", 2],
    ["1+1+1+1", 4],
    ["SOS", 0],
    [" 1 + 0.5 +1", 2.5],
    ["1+x+1", 2],
    ["", 0],
  ])("doseCount(%j) = %d", (f, n) => {
    expect(doseCount(f)).toBe(n);
  });

  it.each([
    ["1", "1+0+1", "5", 10],
    ["1", "1+0+1", "7", 14],
    ["0.5", "1+1+1", "7", 11],
    ["2", "SOS", "30", 1],
    ["", "1+0+1", "5", 0],
    ["1", "1+0+1", "", 0],
    ["abc", "1+1+1", "5", 0],
    ["0.1", "1+1+1", "10", 3],
    ["1", "1+0+1", "2.5", 0],
  ])("dose %j, %j, %j days gives %d", (dose, freq, days, qty) => {
    expect(suggestedQty(dose, freq, days)).toBe(qty);
  });
});

describe("units of a prescribed quantity", () => {
  it.each([
    [30, "30 tablets = 3 strips"],
    [10, "10 tablets = 1 strip"],
    [25, "25 tablets"],
    [1, "1 tablet"],
    [0, "0 tablets"],
  ])("hint for %d", (qty, text) => {
    expect(quantityHint(qty, "Tablet", tabletStrip)).toBe(text);
  });

  it("the hint takes the largest unit that divides", () => {
    expect(quantityHint(200, "Tablet", [unit("Tablet", 1), unit("Strip", 10), unit("Box", 100)])).toBe("200 tablets = 2 boxes");
    expect(quantityHint(30, "Tablet", [unit("Tablet", 1), unit("Strip", 10), unit("Box", 100)])).toBe("30 tablets = 3 strips");
  });

  it.each([
    [tabletStrip, 30, "Strip", 3],
    [tabletStrip, 25, "Tablet", 25],
    [[unit("Strip", 10), unit("Tablet", 1)], 25, "Strip", 3],
    [[unit("Strip", 10), unit("Tablet", 1)], 4, "Strip", 1],
    [[unit("Bottle", 1)], 1, "Bottle", 1],
  ])("cart unit %#", (units, qty, name, n) => {
    const got = cartUnitFor(units, qty);
    expect([got.unit?.name, got.qty]).toEqual([name, n]);
  });
});
