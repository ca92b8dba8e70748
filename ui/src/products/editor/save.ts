// Saving the editor's form: once, or once per size and colour with the first as the others' parent.
import { buildInput, combinations, formAttributes, type EditorForm } from "./form";
import type { ProductInput } from "../types";

export type SaveFn = (input: ProductInput) => Promise<string>;

export interface SaveOutcome {
  ids: string[];
  /** Set when a set of sizes and colours stopped part-way. */
  failure?: { error: unknown; saved: string[]; unsaved: string[] };
}

const comboName = (set: Record<string, string>) => Object.values(set).join(" ");

/** Throws when a single save fails; a set of combinations reports where it stopped instead. */
export async function saveForm(f: EditorForm, pharmacy: boolean, id: string | null, save: SaveFn): Promise<SaveOutcome> {
  const sets = id === null && f.variantOf === null && !pharmacy ? combinations(f.sizes, f.colours) : [];
  if (sets.length <= 1) {
    const attributes = sets.length === 1 ? sets[0] : formAttributes(f);
    const saved = await save(buildInput(f, pharmacy, { id, attributes, variantOf: f.variantOf, firstSave: true, withCodes: true }));
    return { ids: [saved] };
  }
  const ids: string[] = [];
  for (let i = 0; i < sets.length; i++) {
    const first = i === 0;
    try {
      const saved = await save(
        buildInput(f, pharmacy, { id: null, attributes: sets[i], variantOf: first ? null : ids[0], firstSave: first, withCodes: first }),
      );
      ids.push(saved);
    } catch (error) {
      if (first) throw error;
      return { ids, failure: { error, saved: sets.slice(0, i).map(comboName), unsaved: sets.slice(i).map(comboName) } };
    }
  }
  return { ids };
}
