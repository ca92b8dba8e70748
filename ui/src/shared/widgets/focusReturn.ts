// Where the focus goes when a dialog or drawer closes. The dialog library
// would send it to the dialog's trigger element, and our dialogs are opened by
// plain buttons and keys, so it fell to the page. Instead it goes back to the
// element that had it when the dialog opened; when that is gone (a dialog that
// replaced another, a screen that changed), to what that element's own dialog
// would have returned to; and when nothing is left, to the screen's first
// field or the screen itself.
import { useCallback, useRef } from "react";

/** For each open dialog's content element, where its focus returns. */
const returnPaths = new WeakMap<Element, HTMLElement[]>();

function pathFrom(el: Element | null): HTMLElement[] {
  if (!(el instanceof HTMLElement) || el === document.body) return [];
  const owner = el.closest("[role=dialog]");
  return [el, ...((owner && returnPaths.get(owner)) || [])];
}

const FIELDS = "input:not([type=hidden]):not(:disabled), select:not(:disabled), textarea:not(:disabled)";

function screenTarget(): HTMLElement | null {
  const main = document.querySelector<HTMLElement>("main");
  if (!main) return null;
  return main.querySelector<HTMLElement>(FIELDS) ?? main;
}

/** Moves the focus back along `path`, or to the screen, unless something already holds it. */
export function returnFocus(path: HTMLElement[]) {
  const active = document.activeElement;
  if (active && active !== document.body && active.isConnected) return;
  for (const el of [...path, screenTarget()]) {
    if (!el || !el.isConnected) continue;
    el.focus();
    if (document.activeElement === el) return;
  }
}

/**
 * For a dialog shown while `open`: a ref for its content element and the
 * handler for the library's close-autofocus event.
 */
export function useFocusReturn(open: boolean) {
  const path = useRef<HTMLElement[]>([]);
  const wasOpen = useRef(false);
  // Taken while rendering the opening, before the dialog's fields take the
  // focus in the same commit.
  if (open && !wasOpen.current) path.current = pathFrom(document.activeElement);
  wasOpen.current = open;
  const ref = useCallback((el: HTMLDivElement | null) => {
    if (el) returnPaths.set(el, path.current);
  }, []);
  const onCloseAutoFocus = useCallback((e: Event) => {
    e.preventDefault();
    returnFocus(path.current);
  }, []);
  return { ref, onCloseAutoFocus };
}
