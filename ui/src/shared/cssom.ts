// Style sheets made by script go through the CSSOM: the content security
// policy allows no inline styles, and a constructed sheet is not one.

const adopted: { css: string; sheet: CSSStyleSheet | null; element: HTMLStyleElement | null }[] = [];

function canConstruct(): boolean {
  return (
    typeof document !== "undefined" &&
    "adoptedStyleSheets" in document &&
    typeof CSSStyleSheet !== "undefined" &&
    typeof CSSStyleSheet.prototype.replaceSync === "function"
  );
}

/** Adds a style sheet of the given text to the document; returns its removal. */
export function adoptStyleSheet(css: string): () => void {
  const entry = { css, sheet: null as CSSStyleSheet | null, element: null as HTMLStyleElement | null };
  if (canConstruct()) {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(css);
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    entry.sheet = sheet;
  } else if (typeof document !== "undefined") {
    // Test documents without constructed sheets.
    const el = document.createElement("style");
    el.textContent = css;
    document.head.appendChild(el);
    entry.element = el;
  }
  adopted.push(entry);
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    const i = adopted.indexOf(entry);
    if (i >= 0) adopted.splice(i, 1);
    if (entry.sheet) document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== entry.sheet);
    entry.element?.remove();
  };
}

/** The texts of the sheets added with adoptStyleSheet and not yet removed. */
export function adoptedStyleSheetTexts(): string[] {
  return adopted.map((a) => a.css);
}
