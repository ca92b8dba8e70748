import { Check, Plus } from "lucide-react";
import { useState } from "react";
import { showError } from "../shared/errors";
import { invalidateAll } from "../shared/queryClient";
import { showToast } from "../shared/store";
import type { Level, Role } from "../shared/types";
import { Button, Callout, Input } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { useRoles } from "./queries";
import { cellChanged, cellLevel, cycleCell, groupCatalogue, type Pending } from "./roles";
import { teamCommands } from "./queries";

function Cell({ level }: { level: Level }) {
  if (level === "allow")
    return (
      <span className="lvl lvl-allow">
        <Check size={14} />
      </span>
    );
  if (level === "approval") return <span className="lvl lvl-approval">PIN</span>;
  return <span className="lvl lvl-deny" />;
}

export function RolesTab() {
  const roles = useRoles();
  const [pending, setPending] = useState<Pending>(new Map());
  const [newName, setNewName] = useState("");
  const [saving, setSaving] = useState(false);
  const [adding, setAdding] = useState(false);

  if (roles.isPending || roles.isError)
    return (
      <LoadState
        failed={roles.isError}
        error={roles.error}
        loading={roles.isPending}
        frame={(block, kind) => (kind === "loading" ? <div className="panel">{block}</div> : block)}
      />
    );
  const { roles: list, permissions } = roles.data;

  const addRole = async () => {
    const name = newName.trim();
    const cashier = list.find((r) => r.name === "Cashier");
    setAdding(true);
    try {
      await teamCommands.saveRole(null, name, cashier ? cashier.permissions : {});
      setNewName("");
      void invalidateAll();
      showToast(`Role ${name} created from the Cashier permissions.`);
    } catch (e) {
      showError(e);
    } finally {
      setAdding(false);
    }
  };

  const anyMarked = [...pending].some(([id, changes]) => {
    const role = list.find((r) => r.id === id);
    return role !== undefined && Object.keys(changes).some((k) => cellChanged(role, k, pending));
  });

  const savePermissions = async () => {
    setSaving(true);
    try {
      for (const [roleId, changes] of pending) {
        const role = list.find((r) => r.id === roleId);
        if (!role) continue;
        await teamCommands.saveRole(role.id, role.name, { ...role.permissions, ...changes });
      }
      setPending(new Map());
      void invalidateAll();
      showToast("Permissions saved. They apply the next time each person signs in.");
    } catch (e) {
      showError(e);
    } finally {
      setSaving(false);
    }
  };

  const cellButton = (role: Role, key: string, label: string) => {
    const level = cellLevel(role, key, pending);
    const owner = role.name === "Owner";
    const changed = cellChanged(role, key, pending);
    return (
      <td key={role.id} className="matrix-cell">
        <button
          type="button"
          className={"lvl-btn" + (changed ? " changed" : "")}
          data-changed={changed || undefined}
          aria-label={`${label} for ${role.name}: ${level}`}
          title={owner ? "The owner always has access" : undefined}
          disabled={owner}
          onClick={() => setPending((p) => cycleCell(p, role, key))}
        >
          <Cell level={level} />
        </button>
      </td>
    );
  };

  return (
    <>
      <Callout>
        <span className="legend">
          <Cell level="allow" /> allowed <Cell level="approval" /> allowed with a manager's PIN at that moment <Cell level="deny" /> not allowed. Click a box to change it. The owner
          always has full access.
        </span>
      </Callout>
      <div className="panel matrix-scroll">
        <table className="table matrix">
          <thead>
            <tr>
              <th className="matrix-perm">Permission</th>
              {list.map((r) => (
                <th key={r.id} className="matrix-role">
                  {r.name}
                  {r.users > 0 && <div className="muted small plain">{r.users} people</div>}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {groupCatalogue(permissions).map(([group, entries]) => [
              <tr key={"g-" + group} className="group-row">
                <td colSpan={list.length + 1}>
                  <span className="matrix-group">{group}</span>
                </td>
              </tr>,
              ...entries.map((p) => (
                <tr key={p.key}>
                  <td className="matrix-perm">{p.label}</td>
                  {list.map((r) => cellButton(r, p.key, p.label))}
                </tr>
              )),
            ])}
          </tbody>
        </table>
      </div>
      <div className={"toolbar matrix-bar" + (pending.size > 0 ? " waiting" : "")} data-keep-clear="">
        <Input placeholder="New role name" style={{ maxWidth: 220 }} value={newName} onChange={(e) => setNewName(e.target.value)} aria-label="New role name" />
        <Button size="sm" busy={adding} disabled={newName.trim() === ""} onClick={addRole}>
          <Plus size={14} /> Add role
        </Button>
        <span className="grow" />
        {pending.size > 0 && (
          <>
            {anyMarked && (
              <span className="muted small matrix-note">
                <span className="changed-mark" aria-hidden /> Marked boxes are not saved yet.
              </span>
            )}
            <Button variant="ghost" onClick={() => setPending(new Map())}>
              Discard
            </Button>
            <Button variant="primary" busy={saving} onClick={savePermissions}>
              Save permissions
            </Button>
          </>
        )}
      </div>
    </>
  );
}
