// Light, dark or system look: the data-theme attribute on the document element
// picks the token set; "system" leaves it off so the colour-scheme query decides.

export type Theme = "light" | "dark" | "system";
export type Density = "comfortable" | "compact";

export function applyTheme(theme: Theme): void {
  const el = document.documentElement;
  if (theme === "system") el.removeAttribute("data-theme");
  else el.setAttribute("data-theme", theme);
}

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
}

/** The theme "Switch light / dark" moves to: the opposite of what is showing. */
export function switchedTheme(theme: Theme, prefersDark = systemPrefersDark()): "light" | "dark" {
  const effective = theme === "system" ? (prefersDark ? "dark" : "light") : theme;
  return effective === "dark" ? "light" : "dark";
}

export function validTheme(v: unknown): Theme {
  return v === "light" || v === "dark" || v === "system" ? v : "system";
}

export function validDensity(v: unknown): Density {
  return v === "compact" ? "compact" : "comfortable";
}
