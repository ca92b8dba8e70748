// The settings screen's floor: the query key of the shop settings, what a
// section is given, and the row it lays a setting out in. Each area describes
// its own sections (`SettingsSection`); the app shell lists them in order.
import type { ComponentType, ReactNode } from "react";

export const settingsKeys = {
  all: ["settings"] as const,
};

export interface SectionProps {
  value: (key: string) => string;
  edit: (key: string, value: string) => void;
  mayChange: boolean;
  settings: Record<string, string>;
}

/** One entry of the settings screen's list. */
export interface SettingsSection {
  group: string;
  id: string;
  label: string;
  /** Only people with the settings permission may change its fields. */
  shop: boolean;
  icon: ComponentType<{ size?: number }>;
  Body: ComponentType<SectionProps>;
}

export function SettingRow({ title, sub, children }: { title: string; sub?: string; children: ReactNode }) {
  return (
    <div className="setting-row">
      <div>
        <div className="setting-title">{title}</div>
        {sub && <div className="muted small">{sub}</div>}
      </div>
      <div className="setting-control">{children}</div>
    </div>
  );
}
