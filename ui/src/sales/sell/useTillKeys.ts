// The till's keys: function keys from the frame and the keys it reads itself
// (arrows, Delete, +/−, Esc), kept on one window listener for the screen's life.
import { useEffect, useRef, type Dispatch, type RefObject, type SetStateAction } from "react";
import type { Product } from "../../products";
import { useAppStore } from "../../shared/store";
import { useCartStore } from "../../shared/cart/cartStore";
import { fkeyAction, sellKeyAction, type SellFkey } from "../keymap";

/** What the listener reads of the screen, as of its last render. */
export interface TillKeyState {
  runFkey: (a: SellFkey) => void;
  blocked: boolean;
  text: string;
  merged: { rows: Product[] };
  addProduct: (p: Product, unitName?: string | null, weightG?: number | null) => void;
}

export function focusKind(el: Element | null, search: HTMLInputElement | null): "search" | "field" | "other" {
  if (!el) return "other";
  if (el === search) return "search";
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return "field";
  if (el instanceof HTMLInputElement) return ["button", "checkbox", "radio", "submit", "reset"].includes(el.type) ? "other" : "field";
  return (el as HTMLElement).isContentEditable ? "field" : "other";
}

export function useTillKeys(
  state: TillKeyState,
  searchRef: RefObject<HTMLInputElement | null>,
  act: {
    setText: (t: string) => void;
    setCursor: Dispatch<SetStateAction<number>>;
    askClear: () => void;
    removeLine: (index: number) => void;
  },
) {
  const keyState = useRef(state);
  keyState.current = state;
  const { setText, setCursor, askClear, removeLine } = act;

  useEffect(() => {
    const onFkey = (e: Event) => {
      const k = keyState.current;
      const a = fkeyAction(String((e as CustomEvent).detail), k.blocked);
      if (a) k.runFkey(a);
    };
    const onKey = (e: KeyboardEvent) => {
      // An Escape a dialog has already used to close itself is not the till's.
      if (e.key === "Escape" && e.defaultPrevented) return;
      const k = keyState.current;
      const app = useAppStore.getState();
      const cartNow = useCartStore.getState();
      const act = sellKeyAction(e, {
        blocked: k.blocked || app.paletteOpen || app.approval !== null || !app.session,
        focus: focusKind(document.activeElement, searchRef.current),
        searchText: k.text,
        lines: cartNow.lines.length,
      });
      if (!act) return;
      switch (act.kind) {
        case "clearSearch":
          e.preventDefault();
          setText("");
          setCursor(0);
          break;
        case "askClear":
          e.preventDefault();
          askClear();
          break;
        case "cursor":
          e.preventDefault();
          setCursor((c) => Math.max(0, Math.min(Math.min(c, k.merged.rows.length - 1) + act.delta, k.merged.rows.length - 1)));
          break;
        case "select":
          e.preventDefault();
          cartNow.setSel(Math.max(0, Math.min(cartNow.sel + act.delta, cartNow.lines.length - 1)));
          break;
        case "qty": {
          e.preventDefault();
          const line = cartNow.lines[cartNow.sel];
          if (line && line.weightG == null) cartNow.update(cartNow.sel, { qty: Math.min(Math.max(1, line.qty + act.delta), 99_999) });
          break;
        }
        case "remove":
          e.preventDefault();
          removeLine(cartNow.sel);
          break;
        case "focusSearch":
          searchRef.current?.focus();
          break;
      }
    };
    window.addEventListener("tillane:fkey", onFkey);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("tillane:fkey", onFkey);
      window.removeEventListener("keydown", onKey);
    };
  }, [removeLine, searchRef, setText, setCursor, askClear]);

  return keyState;
}
