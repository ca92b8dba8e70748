import { Blocks, Building, Info, Palette, Type } from "lucide-react";
import { businessIcon } from "../../shared/businessIcons";
import { useAppStore } from "../../shared/store";
import type { Density, Theme } from "../../shared/theme";
import { Badge, Callout, Field, Input, Segmented } from "../../shared/widgets";
import { VersionRow } from "../../shared/update/UpdateNotice";
import { SettingRow, type SectionProps, type SettingsSection } from "../../shared/settings";
import { MODULES, moduleBadge } from "./modules";

const BUSINESS_FIELDS: { label: string; key: string; span?: boolean; mono?: boolean; upper?: boolean; hint?: string }[] = [
  { label: "Business name", key: "business.name" },
  { label: "Branch", key: "branch.name" },
  { label: "Address", key: "business.address", span: true },
  { label: "Phone", key: "business.phone" },
  { label: "Drug sale licence no.", key: "business.license_no", mono: true },
  { label: "NTN / STRN", key: "business.ntn", mono: true },
  { label: "Bill number prefix", key: "invoice.prefix", mono: true, upper: true, hint: "Each computer uses its own prefix so bills never clash" },
  { label: "This computer's name", key: "device.name" },
];

export function BusinessSection({ value, edit, mayChange }: SectionProps) {
  return (
    <section className="panel">
      <h2>Business profile</h2>
      <div className="form-grid">
        {BUSINESS_FIELDS.map((f) => (
          <Field key={f.key} label={f.label} hint={f.hint} className={f.span ? "span2" : undefined}>
            {(id) => (
              <Input
                id={id}
                className={f.mono ? "mono" : undefined}
                disabled={!mayChange}
                value={value(f.key)}
                onChange={(e) => edit(f.key, f.upper ? e.target.value.toUpperCase() : e.target.value)}
              />
            )}
          </Field>
        ))}
      </div>
    </section>
  );
}

export function AppearanceSection() {
  const theme = useAppStore((s) => s.theme);
  const density = useAppStore((s) => s.density);
  const setTheme = useAppStore((s) => s.setTheme);
  const setDensity = useAppStore((s) => s.setDensity);
  return (
    <section className="panel">
      <h2>Appearance</h2>
      <SettingRow title="Theme" sub="Auto follows the desktop's light or dark mode.">
        <Segmented<Theme>
          label="Theme"
          value={theme}
          onChange={setTheme}
          options={[
            ["light", "Light"],
            ["dark", "Dark"],
            ["system", "Auto"],
          ]}
        />
      </SettingRow>
      <SettingRow title="Density" sub="Compact fits more rows on small screens.">
        <Segmented<Density>
          label="Density"
          value={density}
          onChange={setDensity}
          options={[
            ["comfortable", "Comfortable"],
            ["compact", "Compact"],
          ]}
        />
      </SettingRow>
      <SettingRow title="Text size" sub="Use the desktop's accessibility settings to change the text size; Tillane follows it.">
        <Type size={18} aria-hidden />
      </SettingRow>
    </section>
  );
}

export function ModulesSection({ vertical }: { vertical: string | undefined }) {
  return (
    <>
      <Callout icon={<Blocks size={18} />}>
        Tillane has one shared core: sales, stock with batches, customers, suppliers, money, reports and staff. A business module adds the screens and rules for one kind of shop.
      </Callout>
      <section className="panel">
        <ul className="module-list">
          {MODULES.map(([id, label, desc]) => {
            const badge = moduleBadge(id, vertical);
            const Icon = businessIcon(id);
            return (
              <li key={id} className="module">
                <span className="type-icon">
                  <Icon size={18} />
                </span>
                <div className="grow">
                  <div className="setting-title">{label}</div>
                  <div className="muted small">{desc}</div>
                </div>
                <Badge kind={badge === "Active" ? "ok" : undefined}>{badge}</Badge>
              </li>
            );
          })}
        </ul>
      </section>
    </>
  );
}

export function AboutSection() {
  const status = useAppStore((s) => s.status);
  return (
    <section className="panel">
      <h2>About</h2>
      <dl className="about">
        <dt>Version</dt>
        <dd>
          <VersionRow />
        </dd>
        <dt>This computer</dt>
        <dd className="mono selectable">{status?.deviceId}</dd>
        <dt>Business type</dt>
        <dd>{status?.vertical}</dd>
        <dt>Your data</dt>
        <dd>Stored on this computer in the Tillane data folder. Use Backup &amp; restore to copy it elsewhere.</dd>
      </dl>
    </section>
  );
}

export const businessSettings: SettingsSection = { group: "Shop", id: "business", label: "Business profile", shop: true, icon: Building, Body: BusinessSection };
export const appearanceSettings: SettingsSection = { group: "This computer", id: "appearance", label: "Appearance", shop: false, icon: Palette, Body: AppearanceSection };
export const modulesSettings: SettingsSection = {
  group: "Data",
  id: "modules",
  label: "Business modules",
  shop: false,
  icon: Blocks,
  Body: ({ settings }) => <ModulesSection vertical={settings["business.vertical"]} />,
};
export const aboutSettings: SettingsSection = { group: "Data", id: "about", label: "About", shop: false, icon: Info, Body: AboutSection };
