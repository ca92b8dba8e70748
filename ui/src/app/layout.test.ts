/// <reference types="vite/client" />
// The interface's layout, read from its sources: the app shell above the
// areas, areas that use one another only through their index.ts, a floor
// (`shared`) that imports no area, and no import cycle anywhere.
import { describe, expect, it } from "vitest";
import { areaEdges, cycles, importGraph, layoutBreaks, type ImportEdge } from "./importGraph";

const raw = import.meta.glob<string>(["/src/**/*.ts", "/src/**/*.tsx"], { query: "?raw", import: "default", eager: true });
const sources = Object.fromEntries(Object.entries(raw).map(([path, text]) => [path.replace(/^\/src\//, ""), text]));
const graph = importGraph(sources);
const show = (edges: ImportEdge[]) => edges.map((e) => `${e.from} -> ${e.to}`);

describe("the interface's layout", () => {
  it("reads every source and resolves every import", () => {
    expect(Object.keys(sources).length).toBeGreaterThan(150);
    expect(graph.edges.length).toBeGreaterThan(500);
    expect(show(graph.unresolved)).toEqual([]);
  });

  it("keeps areas out of each other's inner files and the floor free of areas", () => {
    expect(show(layoutBreaks(graph.edges))).toEqual([]);
  });

  it("has no import cycle between files or between areas", () => {
    expect(cycles(graph.edges)).toEqual([]);
    expect(cycles(areaEdges(graph.edges))).toEqual([]);
  });
});

describe("the layout check", () => {
  const edge = (from: string, to: string) => ({ from, to });
  it.each([
    ["an area importing another's inner file", true, edge("sales/SellScreen.tsx", "products/display.tsx")],
    ["an area importing another's index.ts", false, edge("sales/SellScreen.tsx", "products/index.ts")],
    ["an area importing the floor", false, edge("sales/SellScreen.tsx", "shared/format.ts")],
    ["the floor importing an area's index.ts", true, edge("shared/store.ts", "sales/index.ts")],
    ["an area importing the app shell", true, edge("team/SignIn.tsx", "app/Gate.tsx")],
    ["the app shell importing an area's inner file", true, edge("app/ScreenRouter.tsx", "sales/SellScreen.tsx")],
    ["the top file importing the app shell", false, edge("main.tsx", "app/Gate.tsx")],
    ["a test using another area's fixtures", false, edge("rx/editor.test.tsx", "customers/testSupport.ts")],
    ["a screen using another area's fixtures", true, edge("rx/PrescriptionEditor.tsx", "customers/testSupport.ts")],
  ])("%s breaks the layout: %s", (_name, breaks, e) => {
    expect(layoutBreaks([e])).toHaveLength(breaks ? 1 : 0);
  });

  it("finds a cycle through several files and one between areas", () => {
    const edges = [edge("a/x.ts", "a/y.ts"), edge("a/y.ts", "b/index.ts"), edge("b/index.ts", "a/x.ts"), edge("c/z.ts", "a/x.ts")];
    expect(cycles(edges)).toEqual([["a/x.ts", "a/y.ts", "b/index.ts"]]);
    expect(cycles(areaEdges(edges))).toEqual([["a", "b"]]);
    expect(cycles([edge("a/x.ts", "b/y.ts")])).toEqual([]);
  });

  it("resolves folders to their index and ignores style sheets and packages", () => {
    const g = importGraph({
      "sales/a.ts": 'import { b } from "../products";\nimport "./a.css";\nimport x from "react";\nconst c = () => import("./c");\nexport type { T } from "../shared/t";',
      "products/index.ts": "",
      "sales/c.tsx": "",
      "shared/t.ts": "",
    });
    expect(show(g.edges)).toEqual(["sales/a.ts -> products/index.ts", "sales/a.ts -> sales/c.tsx", "sales/a.ts -> shared/t.ts"]);
    expect(g.unresolved).toEqual([]);
  });
});
