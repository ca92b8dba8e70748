// The settings screen's sections in the order it lists them. Each area
// describes its own sections; this list is the one place that orders them.
import type { SettingsSection } from "../../shared/settings";
import { backupSettings } from "../../backup";
import { syncSettings } from "../../cloud";
import { receiptSettings, sellingSettings } from "../../sales";
import { securitySettings } from "../../team";
import { aboutSettings, appearanceSettings, businessSettings, modulesSettings } from "./sections";

export const SECTIONS: SettingsSection[] = [
  businessSettings,
  receiptSettings,
  sellingSettings,
  appearanceSettings,
  securitySettings,
  backupSettings,
  syncSettings,
  modulesSettings,
  aboutSettings,
];
