import { describe, expect, it } from "vitest";
import { formatStock, productLabel, type ProductLike } from "./display";

const tablets: ProductLike = {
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

describe("product display", () => {
  it.each([
    [tablets, 34, "3 strips + 4"],
    [tablets, 30, "3 strips"],
    [{ ...tablets, defaultUnit: "Tablet" }, 1, "1 tablet"],
    [{ ...tablets, defaultUnit: "Box" }, 3, "3 tablets"],
    [{ ...tablets, units: [] }, 2, "2 tablets"],
  ])("formatStock %#", (p, qty, text) => {
    expect(formatStock(p, qty)).toBe(text);
  });

  it("labels with strength and non-empty attribute values", () => {
    expect(productLabel(tablets)).toBe("Panadol 500mg");
    expect(productLabel({ ...tablets, name: "Shirt", strength: null, attributes: { Colour: "", Size: "M" } })).toBe("Shirt · M");
  });
});
