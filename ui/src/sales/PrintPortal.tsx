// Prints a document through the window's own print dialog: the document is
// drawn into a print root on the page body, printed, and removed once the
// window reports that printing ended.
import { useEffect, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { adoptStyleSheet } from "../shared/cssom";
import "./print.css";

export const PRINT_DELAY_MS = 150;

// The web view does not honour named pages, so label sheets bring a page rule
// of their own, later in the document than the A4 invoice rule it overrides.
// Nor does it honour page margins: the print root names its margin in
// millimetres and the window starts the print dialog from it.
export const LABEL_PAGE_RULE = "@page { size: A4; margin: 0; }";
export const PAGE_MARGIN_MM = { page: "12", labels: "0" };

export function PrintPortal({ children, onDone, labels }: { children: ReactNode; onDone: () => void; labels?: boolean }) {
  const [root] = useState(() => {
    const el = document.createElement("div");
    el.className = "print-root";
    return el;
  });
  root.dataset.pageMargin = labels ? PAGE_MARGIN_MM.labels : PAGE_MARGIN_MM.page;
  // Added through the CSSOM: the content security policy allows no <style>.
  useEffect(() => (labels ? adoptStyleSheet(LABEL_PAGE_RULE) : undefined), [labels]);
  useEffect(() => {
    document.body.appendChild(root);
    const ended = () => onDone();
    window.addEventListener("afterprint", ended);
    const timer = window.setTimeout(() => window.print(), PRINT_DELAY_MS);
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener("afterprint", ended);
      root.remove();
    };
    // One print per portal: a new callback does not print again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [root]);
  return createPortal(children, root);
}
