import { useState } from "react";
import { usePermissions } from "../shared/store";
import { Tabs } from "../shared/widgets";
import { AuditTab } from "./AuditTab";
import { PeopleTab } from "./PeopleTab";
import { RolesTab } from "./RolesTab";

type Tab = "people" | "roles" | "audit";

export function TeamScreen() {
  const can = usePermissions();
  const manage = can("manage_team");
  const audit = can("audit_log");
  const [tab, setTab] = useState<Tab>(manage ? "people" : "audit");
  const tabs: [Tab, string][] = [];
  if (manage) tabs.push(["people", "People"], ["roles", "Roles & permissions"]);
  if (audit) tabs.push(["audit", "Audit log"]);
  return (
    <div className="page">
      <header className="page-head">
        <h1>Team &amp; access</h1>
        <p className="muted">Each person signs in with their own PIN. Their role decides what they can do; the audit log shows what they did.</p>
      </header>
      <Tabs value={tab} tabs={tabs} onChange={setTab} />
      <div className="stack">
        {tab === "people" && manage && <PeopleTab />}
        {tab === "roles" && manage && <RolesTab />}
        {tab === "audit" && audit && <AuditTab />}
      </div>
    </div>
  );
}
