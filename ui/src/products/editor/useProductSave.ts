// Saving the product editor's form, from its buttons or Ctrl+S.
import { useEffect, useRef, useState } from "react";
import { errorText, showError } from "../../shared/errors";
import { invalidateAll } from "../../shared/queryClient";
import { go, showToast } from "../../shared/store";
import { productApi } from "../queries";
import type { EditorForm } from "./form";
import { saveForm } from "./save";

export function useProductSave({
  f,
  pharmacy,
  id,
  needed,
  onTry,
  onAnother,
}: {
  f: EditorForm;
  pharmacy: boolean;
  id: string | null;
  /** What is still missing; saving waits until it is empty. */
  needed: string[];
  onTry: () => void;
  /** Saved with "Save & add another": start a fresh form. */
  onAnother: () => void;
}) {
  const [busy, setBusy] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const isNew = id === null;

  const saveRef = useRef<(another: boolean) => void>(() => {});
  saveRef.current = async (another: boolean) => {
    if (busy) return;
    onTry();
    if (needed.length) {
      showToast(`Still needed: ${needed.join(", ")}.`, "err");
      return;
    }
    setBusy(true);
    setRefusal(null);
    const name = f.name;
    try {
      const out = await saveForm(f, pharmacy, id, (input) => productApi.save(input));
      if (out.failure) {
        const { error, saved, unsaved } = out.failure;
        void invalidateAll();
        setRefusal(`${errorText(error)} Saved: ${saved.join(", ")}. Not saved: ${unsaved.join(", ")}.`);
        showError(error);
        showToast(`${saved.length} of ${saved.length + unsaved.length} sizes/colours of ${name} were saved. Not saved: ${unsaved.join(", ")}.`, "warn");
        return;
      }
      if (out.ids.length > 1) showToast(`${out.ids.length} sizes/colours of ${name} added. Give each its own barcode from its product page.`);
      void invalidateAll();
      if (another) {
        showToast(`${name} saved. Ready for the next one.`);
        onAnother();
      } else {
        showToast(isNew ? `${name} added.` : "Changes saved. Price changes are recorded in the audit log.");
        go("product", { id: out.ids[0] });
      }
    } catch (e) {
      setRefusal(errorText(e));
      showError(e);
    } finally {
      setBusy(false);
    }
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && (e.key === "s" || e.key === "S")) {
        e.preventDefault();
        saveRef.current(false);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return { busy, refusal, save: (another: boolean) => saveRef.current(another) };
}
