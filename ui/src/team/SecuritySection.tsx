import { Lock } from "lucide-react";
import { lockScreen } from "../shared/queryClient";
import { Badge, Button } from "../shared/widgets";
import { SettingRow, type SectionProps, type SettingsSection } from "../shared/settings";

const LOCK_CHOICES: [string, string][] = [
  ["2", "2 minutes"],
  ["5", "5 minutes"],
  ["10", "10 minutes"],
  ["30", "30 minutes"],
  ["0", "Never"],
];

export function SecuritySection({ value, edit, mayChange }: SectionProps) {
  const pinLength = value("security.pin_length") || "4";
  return (
    <section className="panel">
      <h2>Security</h2>
      <SettingRow title="Lock after inactivity" sub="Returns to the PIN screen. The sale in progress is kept.">
        <select
          className="input select"
          style={{ width: 160 }}
          aria-label="Lock after inactivity"
          disabled={!mayChange}
          value={value("security.lock_minutes")}
          onChange={(e) => edit("security.lock_minutes", e.target.value)}
        >
          {LOCK_CHOICES.map(([v, label]) => (
            <option key={v} value={v}>
              {label}
            </option>
          ))}
        </select>
      </SettingRow>
      <SettingRow title="PIN length" sub="Every staff PIN in this shop has this many digits.">
        <Badge>{pinLength} digits</Badge>
      </SettingRow>
      <SettingRow title="Lock now" sub="Ctrl+L locks from anywhere.">
        <Button onClick={() => void lockScreen()}>
          <Lock size={16} /> Lock
        </Button>
      </SettingRow>
    </section>
  );
}

export const securitySettings: SettingsSection = { group: "This computer", id: "security", label: "Security", shop: true, icon: Lock, Body: SecuritySection };
