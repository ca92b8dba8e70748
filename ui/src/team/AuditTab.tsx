import { useQuery } from "@tanstack/react-query";
import { ListClock } from "lucide-react";
import { useState } from "react";
import { formatWhen } from "../shared/format";
import { useDebounced } from "../shared/hooks";
import { usePermissions } from "../shared/store";
import { EmptyState, SearchBox, Segmented } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { teamKeys, useStaffList } from "./queries";
import { auditStripe } from "./roles";
import { teamCommands } from "./queries";

const GROUPS: [string, string][] = [
  ["all", "All"],
  ["money", "Money"],
  ["stock", "Stock"],
  ["prices", "Prices"],
  ["controlled", "Controlled"],
  ["access", "Access"],
];

export function AuditTab() {
  const can = usePermissions();
  const manage = can("manage_team");
  const [text, setText] = useState("");
  const [group, setGroup] = useState("all");
  const [person, setPerson] = useState("");
  const q = useDebounced(text, 200);
  const users = useStaffList(manage);
  const audit = useQuery({
    queryKey: teamKeys.audit(q, group, person),
    queryFn: () => teamCommands.audit(q, group === "all" ? undefined : group, person || undefined, 500),
  });
  return (
    <>
      <div className="toolbar">
        <SearchBox label="Search activity" placeholder="Search activity" value={text} onChange={setText} />
        <Segmented value={group} options={GROUPS} onChange={setGroup} label="Kind of activity" />
        {manage && (
          <select className="input select" aria-label="Person" value={person} onChange={(e) => setPerson(e.target.value)}>
            <option value="">Everyone</option>
            {(users.data ?? []).map((u) => (
              <option key={u.id} value={u.id}>
                {u.name}
              </option>
            ))}
          </select>
        )}
      </div>
      <div className="panel">
        <LoadState
          failed={audit.isError}
          error={audit.error}
          loading={audit.isPending}
          data={audit.data}
          empty={audit.data?.length === 0 && <EmptyState icon={<ListClock size={28} />} title="Nothing matches." />}
        >
          {(rows) => (
            <ul className="audit-list">
              {rows.map((row) => (
                <li key={row.id} className={`audit-row stripe-${auditStripe(row.action)}`}>
                  <span className="audit-summary">{row.summary}</span>
                  <span className="audit-who hide-860">
                    <span>{row.userName ?? "System"}</span>
                    <span className="muted small">{formatWhen(row.createdAt)}</span>
                  </span>
                </li>
              ))}
            </ul>
          )}
        </LoadState>
      </div>
      <p className="muted small">The audit log can't be edited or deleted, not even by the owner.</p>
    </>
  );
}
