/// <reference types="vite/client" />
// The colour tokens of the style sheet, read as the browser would get them.
import { describe, expect, it } from "vitest";
import css from "../styles.css?raw";

/** The custom properties declared in the block that opens with `selector {`. */
function tokens(selector: string): Map<string, string> {
  const start = css.indexOf(selector + " {");
  expect(start, `no block for ${selector}`).toBeGreaterThanOrEqual(0);
  const body = css.slice(start + selector.length + 2, css.indexOf("}", start));
  const out = new Map<string, string>();
  for (const m of body.matchAll(/--([\w-]+):\s*([^;]+);/g)) out.set(m[1], m[2].trim());
  return out;
}

function luminance(hex: string): number {
  const h = hex.replace("#", "");
  const full = h.length === 3 ? [...h].map((c) => c + c).join("") : h;
  const [r, g, b] = [0, 2, 4].map((i) => {
    const c = parseInt(full.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe("contrast", () => {
  it("measures known pairs", () => {
    expect(contrast("#000", "#fff")).toBeCloseTo(21, 5);
    expect(contrast("#fff", "#fff")).toBeCloseTo(1, 5);
    expect(contrast("#767676", "#fff")).toBeCloseTo(4.54, 2);
  });
});

const PALETTES: [string, string][] = [
  ["light", ":root"],
  ["dark", ':root[data-theme="dark"]'],
  ["dark by the system", ":root:not([data-theme])"],
];
// Every background muted and secondary text is drawn on.
const BACKGROUNDS = ["canvas", "outer", "surface", "surface-2", "accent-soft"];

describe.each(PALETTES)("the %s palette", (_name, selector) => {
  const t = tokens(selector);

  it.each(["muted", "placeholder", "text-2", "text"])("draws --%s at 4.5:1 or more on every background", (fg) => {
    const colour = t.get(fg);
    expect(colour).toMatch(/^#[0-9a-f]{3,6}$/);
    for (const bg of BACKGROUNDS) {
      const back = t.get(bg);
      expect(back, `--${bg}`).toMatch(/^#[0-9a-f]{3,6}$/);
      expect(contrast(colour!, back!), `--${fg} on --${bg}`).toBeGreaterThanOrEqual(4.5);
    }
  });
});

it("the system's dark look uses the same tokens as the chosen dark look", () => {
  const chosen = tokens(':root[data-theme="dark"]');
  const system = tokens(":root:not([data-theme])");
  expect(chosen.size).toBeGreaterThan(10);
  expect(Object.fromEntries(system)).toEqual(Object.fromEntries(chosen));
});
