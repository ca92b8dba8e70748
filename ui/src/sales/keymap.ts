// What a key press means on the sell screen. The global map turns function
// keys into "tillane:fkey" events; the other keys arrive here directly.

export type SellFkey = "newSale" | "search" | "customer" | "hold" | "pay" | "discount" | "return" | "reprint";

const FKEYS: Record<string, SellFkey> = {
  F1: "newSale",
  F2: "search",
  F3: "customer",
  F4: "hold",
  F5: "pay",
  F6: "discount",
  F7: "return",
  F8: "reprint",
};

/** The action of a function key, or null when a dialog of the screen is open or the key means nothing here. */
export function fkeyAction(name: string, dialogOpen: boolean): SellFkey | null {
  if (dialogOpen) return null;
  return FKEYS[name] ?? null;
}

export interface KeyContext {
  /** A dialog of the sell screen, the palette or an approval request is open. */
  blocked: boolean;
  /** Where the focus is: the search box, another text field, choice or text area, or anywhere else. */
  focus: "search" | "field" | "other";
  searchText: string;
  lines: number;
}

export type KeyAction =
  | { kind: "clearSearch" }
  | { kind: "askClear" }
  | { kind: "cursor"; delta: number }
  | { kind: "select"; delta: number }
  | { kind: "qty"; delta: number }
  | { kind: "remove" }
  | { kind: "focusSearch" };

export interface KeyPress {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}

export function sellKeyAction(e: KeyPress, ctx: KeyContext): KeyAction | null {
  if (ctx.blocked || ctx.focus === "field") return null;
  const typing = ctx.focus === "search" && ctx.searchText !== "";
  switch (e.key) {
    case "Escape":
      if (ctx.searchText !== "") return { kind: "clearSearch" };
      return ctx.lines > 0 ? { kind: "askClear" } : null;
    case "ArrowUp":
    case "ArrowDown": {
      const delta = e.key === "ArrowUp" ? -1 : 1;
      if (typing) return { kind: "cursor", delta };
      return ctx.searchText === "" && ctx.lines > 0 ? { kind: "select", delta } : null;
    }
  }
  if (!typing && ctx.lines > 0 && !e.ctrlKey && !e.altKey && !e.metaKey) {
    if (e.key === "+" || e.key === "=") return { kind: "qty", delta: 1 };
    if (e.key === "-") return { kind: "qty", delta: -1 };
    if (e.key === "Delete") return { kind: "remove" };
  }
  if (ctx.focus === "other" && e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) return { kind: "focusSearch" };
  return null;
}
