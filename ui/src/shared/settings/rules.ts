// The settings screen's rules: the section it opens on and shows, the edits it saves.
import type { SettingsSection } from "./index";


export function firstSection(param: string | undefined, maySettings: boolean): string {
  if (param) return param;
  return maySettings ? "business" : "appearance";
}

/** Edited keys whose text differs from the loaded text. */
export function changedValues(edits: Record<string, string>, loaded: Record<string, string>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(edits)) if (v !== (loaded[k] ?? "")) out[k] = v;
  return out;
}

/** A section id outside the list shows the last section. */
export function shownSection(sections: SettingsSection[], id: string): SettingsSection {
  return sections.find((s) => s.id === id) ?? sections[sections.length - 1];
}
