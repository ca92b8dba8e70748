import { UserPlus } from "lucide-react";
import { useState } from "react";
import { formatAgo, formatMoney, initials } from "../shared/format";
import type { StaffEntry } from "../shared/types";
import { Avatar, Badge, Button } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { useStaffList } from "./queries";
import { StaffDialog } from "./StaffDialog";

export function PeopleTab() {
  const users = useStaffList();
  const [person, setPerson] = useState<StaffEntry | "new" | null>(null);
  return (
    <>
      <div className="toolbar">
        <span className="grow" />
        <Button variant="primary" onClick={() => setPerson("new")}>
          <UserPlus size={16} /> Add staff
        </Button>
      </div>
      <div className="panel">
        <LoadState failed={users.isError} error={users.error} loading={users.isPending} data={users.data}>
          {(list) => (
            <table className="table">
              <thead>
                <tr>
                  <th>Name</th>
                  <th>Role</th>
                  <th className="hide-1040">Last active</th>
                  <th className="num hide-860">Sales today</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {list.map((u) => (
                  <tr key={u.id} className={u.active ? "" : "switched-off"}>
                    <td>
                      <div className="person">
                        <Avatar text={initials(u.name)} />
                        <div>
                          <div className="person-name">{u.name}</div>
                          <div className="muted small">{u.active ? "Active" : "Switched off"}</div>
                        </div>
                      </div>
                    </td>
                    <td>
                      <Badge kind={u.roleName === "Owner" ? "accent" : undefined}>{u.roleName}</Badge>
                    </td>
                    <td className="hide-1040">{formatAgo(u.lastActive)}</td>
                    <td className="num hide-860">{u.salesToday === 0 ? "—" : formatMoney(u.salesToday)}</td>
                    <td className="cell-action">
                      <Button size="sm" variant="ghost" onClick={() => setPerson(u)}>
                        Manage
                      </Button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </LoadState>
      </div>
      <StaffDialog person={person} onClose={() => setPerson(null)} />
    </>
  );
}
