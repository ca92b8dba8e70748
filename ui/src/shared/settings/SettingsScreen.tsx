// The settings screen: the list of sections the app shell gives it, the shown
// section, and saving the edits made in it.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { api } from "../api";
import { showError } from "../errors";
import { showToast, useAppStore, usePermissions } from "../store";
import { Button, Callout, Skeleton } from "../widgets";
import { settingsKeys, type SectionProps, type SettingsSection } from "./index";
import { changedValues, firstSection, shownSection } from "./rules";

export function SettingsScreen({ sections, section }: { sections: SettingsSection[]; section?: string }) {
  const can = usePermissions();
  const maySettings = can("settings");
  const [current, setCurrent] = useState(() => firstSection(section, maySettings));
  const [edits, setEdits] = useState<Record<string, string>>({});
  const [saving, setSaving] = useState(false);
  const qc = useQueryClient();
  const settings = useQuery({ queryKey: settingsKeys.all, queryFn: api.settings });
  const loaded = settings.data ?? {};
  const changes = changedValues(edits, loaded);
  const dirty = Object.keys(changes).length > 0;
  const def = shownSection(sections, current);
  const known = sections.some((s) => s.id === current);

  const save = async () => {
    setSaving(true);
    try {
      await api.updateSettings(changes);
      setEdits({});
      await qc.invalidateQueries({ queryKey: settingsKeys.all });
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

  const Body = def.Body;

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
          {sections.map((s) => {
            const Icon = s.icon;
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
          {settings.isPending || settings.isError ? <Skeleton /> : <Body {...props} />}
        </div>
      </div>
    </div>
  );
}
