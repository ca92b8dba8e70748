import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Blocks, Building, CloudUpload, Database, Info, Lock, Palette, Printer, Receipt } from "lucide-react";
import { useState, type ComponentType } from "react";
import { api } from "../shared/api";
import { showError } from "../shared/errors";
import { showToast, useAppStore, usePermissions } from "../shared/store";
import { Button, Callout, Skeleton } from "../shared/widgets";
import { SecuritySection } from "../team/SecuritySection";
import { ReceiptSection, SellingSection } from "../sales/PrinterSettings";
import { BackupSection } from "../backup/BackupSection";
import { coreKeys } from "./queries";
import { CloudSection } from "../cloud/CloudSection";
import { AboutSection, AppearanceSection, BusinessSection, ModulesSection, NotBuiltSection } from "./sections";
import { SECTIONS, changedValues, firstSection, shownSection } from "./settingsFrame";

const ICONS: Record<string, ComponentType<{ size?: number }>> = {
  business: Building,
  receipt: Printer,
  selling: Receipt,
  appearance: Palette,
  security: Lock,
  backup: Database,
  sync: CloudUpload,
  modules: Blocks,
  about: Info,
};

export interface SectionProps {
  value: (key: string) => string;
  edit: (key: string, value: string) => void;
  mayChange: boolean;
  settings: Record<string, string>;
}

export function SettingsScreen({ section }: { section?: string }) {
  const can = usePermissions();
  const maySettings = can("settings");
  const [current, setCurrent] = useState(() => firstSection(section, maySettings));
  const [edits, setEdits] = useState<Record<string, string>>({});
  const [saving, setSaving] = useState(false);
  const qc = useQueryClient();
  const settings = useQuery({ queryKey: coreKeys.settings, queryFn: api.settings });
  const loaded = settings.data ?? {};
  const changes = changedValues(edits, loaded);
  const dirty = Object.keys(changes).length > 0;
  const def = shownSection(current);
  const known = SECTIONS.some((s) => s.id === current);

  const save = async () => {
    setSaving(true);
    try {
      await api.updateSettings(changes);
      setEdits({});
      await qc.invalidateQueries({ queryKey: coreKeys.settings });
      useAppStore.getState().setStatus(await api.setupStatus());
      showToast("Settings saved.");
    } catch (e) {
      showError(e);
    } finally {
      setSaving(false);
    }
  };

  const props: SectionProps = {
    value: (k) => edits[k] ?? loaded[k] ?? "",
    edit: (k, v) => setEdits((cur) => ({ ...cur, [k]: v })),
    mayChange: maySettings,
    settings: loaded,
  };

  let body;
  switch (def.id) {
    case "business":
      body = <BusinessSection {...props} />;
      break;
    case "receipt":
      body = <ReceiptSection {...props} />;
      break;
    case "selling":
      body = <SellingSection {...props} />;
      break;
    case "backup":
      body = <BackupSection {...props} />;
      break;
    case "sync":
      body = <CloudSection />;
      break;
    case "appearance":
      body = <AppearanceSection />;
      break;
    case "security":
      body = <SecuritySection {...props} />;
      break;
    case "modules":
      body = <ModulesSection vertical={loaded["business.vertical"]} />;
      break;
    case "about":
      body = <AboutSection />;
      break;
    default:
      body = <NotBuiltSection title={def.label} />;
  }

  let lastGroup = "";
  return (
    <div className="page">
      <header className="page-head row-between">
        <div>
          <h1>Settings</h1>
          <p className="muted">Shop settings are saved for everyone on this computer and recorded in the audit log.</p>
        </div>
        {dirty && (
          <div className="row">
            <Button variant="ghost" onClick={() => setEdits({})}>
              Discard
            </Button>
            <Button variant="primary" busy={saving} onClick={save}>
              Save changes
            </Button>
          </div>
        )}
      </header>
      <div className="settings">
        <nav className="settings-nav" aria-label="Settings sections">
          {SECTIONS.map((s) => {
            const Icon = ICONS[s.id];
            const heading = s.group !== lastGroup ? s.group : null;
            lastGroup = s.group;
            const on = known && s.id === current;
            return (
              <div key={s.id} className="settings-nav-item">
                {heading && <div className="settings-nav-heading">{heading}</div>}
                <button type="button" className={"nav-entry" + (on ? " on" : "")} aria-current={on ? "page" : undefined} onClick={() => setCurrent(s.id)}>
                  <Icon size={16} />
                  <span>{s.label}</span>
                </button>
              </div>
            );
          })}
        </nav>
        <div className="settings-body stack">
          {def.shop && !maySettings && <Callout kind="info">Only people with the Settings permission can change these.</Callout>}
          {settings.isPending || settings.isError ? <Skeleton /> : body}
        </div>
      </div>
    </div>
  );
}
