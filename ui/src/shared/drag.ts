// Window dragging for the frameless window: a primary press on an element
// inside [data-drag-region] (but not on a control) starts a shell drag; a
// double click there toggles maximised and restored.
import { shell } from "./shell";

const CONTROLS = "button, a, input, select, textarea, [role=button], [data-no-drag]";

function inDragRegion(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest("[data-drag-region]") !== null && target.closest(CONTROLS) === null;
}

export function installDragRegions(): void {
  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || e.detail > 1 || !inDragRegion(e.target)) return;
    void shell.startDragging();
  });
  window.addEventListener("dblclick", (e) => {
    if (e.button !== 0 || !inDragRegion(e.target)) return;
    void shell.toggleMaximize();
  });
}
