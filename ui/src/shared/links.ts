// Links that would open a new window go to the system's default application.
import { inShellWindow } from "./channel";
import { shell } from "./shell";

const PROTOCOLS = new Set(["http:", "https:", "mailto:", "tel:"]);

export function installLinkOpener(): void {
  if (!inShellWindow) return;
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.target instanceof Element ? e.target.closest("a[href]") : null;
    if (!(a instanceof HTMLAnchorElement)) return;
    if (a.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    if (!PROTOCOLS.has(a.protocol)) return;
    e.preventDefault();
    void shell.openUrl(a.href);
  });
}
