// Putting text on the clipboard: the shell's in the desktop window, else the
// page's clipboard where it is allowed, else a copy from a hidden text box.
import { inShellWindow } from "../shared/channel";
import { shell } from "../shared/shell";
import { showToast } from "../shared/store";
import { plural } from "../shared/format";
import { excelText, type Cell } from "./reports";

function copyBySelection(text: string): boolean {
  const box = document.createElement("textarea");
  box.value = text;
  box.setAttribute("readonly", "");
  box.style.position = "fixed";
  box.style.opacity = "0";
  box.style.left = "-9999px";
  document.body.appendChild(box);
  box.select();
  let ok = false;
  try {
    ok = document.execCommand("copy");
  } catch {
    ok = false;
  }
  box.remove();
  return ok;
}

export async function writeClipboard(text: string): Promise<boolean> {
  if (inShellWindow) {
    try {
      await shell.writeClipboard(text);
      return true;
    } catch {
      /* fall through to the page's own ways */
    }
  }
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    /* not allowed here: try the selection */
  }
  return copyBySelection(text);
}

export async function copyForExcel(head: string[], rows: Cell[][]): Promise<boolean> {
  const ok = await writeClipboard(excelText(head, rows));
  if (ok) showToast(`Copied ${plural(rows.length, "row")}. Paste into Excel.`);
  else showToast("Could not copy to the clipboard.", "warn");
  return ok;
}
