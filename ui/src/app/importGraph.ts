// Reads the interface's sources and builds the graph of their imports, for the
// layout check: the app shell sits above the areas, an area imports only
// `shared` and another area's index.ts, and `shared` imports no area.
import ts from "typescript";

export interface ImportEdge {
  from: string;
  to: string;
}

/** Joins a relative import to the folder of the importing file, as a path from the root ("sales/x.ts"). */
function joinPath(fromFile: string, imported: string): string {
  const parts = fromFile.split("/").slice(0, -1);
  for (const part of imported.split("/")) {
    if (part === "..") parts.pop();
    else if (part !== ".") parts.push(part);
  }
  return parts.join("/");
}

/**
 * Every relative import between the given sources (static, type-only,
 * re-exports and dynamic imports). `sources` maps each file's path from the
 * root of the interface ("sales/SellScreen.tsx") to its text. Imports of
 * style sheets and other files are not part of the graph.
 */
export function importGraph(sources: Record<string, string>): { edges: ImportEdge[]; unresolved: ImportEdge[] } {
  const known = new Set(Object.keys(sources));
  const edges: ImportEdge[] = [];
  const unresolved: ImportEdge[] = [];
  for (const [file, text] of Object.entries(sources)) {
    for (const { fileName } of ts.preProcessFile(text, true, true).importedFiles) {
      if (!fileName.startsWith(".")) continue;
      const imported = fileName.replace(/\?.*$/, "");
      if (!/\.tsx?$/.test(imported) && /\.[a-z]+$/.test(imported)) continue;
      const base = joinPath(file, imported);
      const target = [base, base + ".ts", base + ".tsx", base + "/index.ts", base + "/index.tsx"].find((c) => known.has(c));
      if (target) edges.push({ from: file, to: target });
      else unresolved.push({ from: file, to: fileName });
    }
  }
  return { edges, unresolved };
}

/** The top folder of a path ("sales/SellScreen.tsx" is in "sales"); a file at the top is in "". */
export function areaOf(path: string): string {
  const i = path.indexOf("/");
  return i < 0 ? "" : path.slice(0, i);
}

/** An area's public file: `<area>/index.ts` (or .tsx). */
export function isPublicFile(path: string): boolean {
  return /^[^/]+\/index\.tsx?$/.test(path);
}

const isTest = (path: string) => /\.test\.tsx?$/.test(path);
const isTestSupport = (path: string) => /^[^/]+\/testSupport\.tsx?$/.test(path);

/**
 * The edges that break the layout. `shared` imports only itself. The areas,
 * the app shell (`app`) and the top files (main.tsx) import `shared` and other
 * areas' public files; an area's tests may also use another area's test
 * fixtures (`<area>/testSupport.ts`). No one imports the app shell or a top file.
 */
export function layoutBreaks(edges: ImportEdge[]): ImportEdge[] {
  return edges.filter(({ from, to }) => {
    const a = areaOf(from);
    const b = areaOf(to);
    if (a === b) return false;
    if (b === "") return true;
    if (b === "app") return a !== "";
    if (a === "shared") return true;
    if (b === "shared") return false;
    if (isTestSupport(to)) return !isTest(from);
    return !isPublicFile(to);
  });
}

/** The cycles of a graph: each strongly connected part of more than one node, or a node that imports itself. */
export function cycles(edges: ImportEdge[]): string[][] {
  const next = new Map<string, string[]>();
  for (const { from, to } of edges) {
    if (!next.has(from)) next.set(from, []);
    if (!next.has(to)) next.set(to, []);
    next.get(from)!.push(to);
  }
  // Tarjan's strongly connected components.
  let counter = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const parts: string[][] = [];
  const visit = (v: string) => {
    index.set(v, counter);
    low.set(v, counter);
    counter++;
    stack.push(v);
    onStack.add(v);
    for (const w of next.get(v)!) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v)!, index.get(w)!));
      }
    }
    if (low.get(v) === index.get(v)) {
      const part: string[] = [];
      let w: string;
      do {
        w = stack.pop()!;
        onStack.delete(w);
        part.push(w);
      } while (w !== v);
      if (part.length > 1 || next.get(v)!.includes(v)) parts.push(part.sort());
    }
  };
  for (const v of [...next.keys()].sort()) if (!index.has(v)) visit(v);
  return parts;
}

/** The graph between top folders: which folder imports which. */
export function areaEdges(edges: ImportEdge[]): ImportEdge[] {
  const seen = new Set<string>();
  const out: ImportEdge[] = [];
  for (const { from, to } of edges) {
    const a = areaOf(from);
    const b = areaOf(to);
    if (a === b || seen.has(a + ">" + b)) continue;
    seen.add(a + ">" + b);
    out.push({ from: a, to: b });
  }
  return out;
}
