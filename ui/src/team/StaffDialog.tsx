import { useEffect, useState } from "react";
import { showError } from "../shared/errors";
import { invalidateAll } from "../shared/queryClient";
import { showToast, useAppStore } from "../shared/store";
import type { StaffEntry } from "../shared/types";
import { Button, Field, Input, PinInput, Toggle } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { useRoles } from "./queries";
import { pinLengthOf, staffCanSave } from "./roles";
import { teamCommands } from "./queries";

/** `person`: null when closed, "new" for a new person, or the entry to manage. */
export function StaffDialog({ person, onClose }: { person: StaffEntry | "new" | null; onClose: () => void }) {
  const open = person !== null;
  const isNew = person === "new";
  const existing = person && person !== "new" ? person : null;
  const n = pinLengthOf(useAppStore((s) => s.status));
  const roles = useRoles(open);
  const [name, setName] = useState("");
  const [roleId, setRoleId] = useState("");
  const [pin, setPin] = useState("");
  const [active, setActive] = useState(true);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!open) return;
    setName(existing?.name ?? "");
    setRoleId(existing?.roleId ?? "");
    setPin("");
    setActive(existing ? existing.active : true);
  }, [person]);

  useEffect(() => {
    if (!open || roleId !== "" || !roles.data) return;
    const list = roles.data.roles;
    const pick = list.find((r) => r.name === "Cashier") ?? list[0];
    if (pick) setRoleId(pick.id);
  }, [open, roleId, roles.data]);

  const save = async () => {
    setBusy(true);
    try {
      await teamCommands.saveUser({ id: existing?.id ?? null, name, roleId, pin: pin === "" ? null : pin, active });
      void invalidateAll();
      showToast(isNew ? `${name} can now sign in with their PIN.` : "Saved.");
      onClose();
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      title={isNew ? "Add staff" : `Manage ${existing?.name ?? ""}`}
      footer={
        <>
          <span className="grow" />
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" busy={busy} disabled={!staffCanSave({ name, roleId, pin }, isNew, n)} onClick={save}>
            Save
          </Button>
        </>
      }
    >
      <div className="stack">
        <Field label="Name">{(id) => <Input id={id} autoFocus value={name} onChange={(e) => setName(e.target.value)} />}</Field>
        <Field label="Role">
          {(id) => (
            <select id={id} className="input select" value={roleId} onChange={(e) => setRoleId(e.target.value)}>
              {roleId === "" && <option value="" />}
              {(roles.data?.roles ?? []).map((r) => (
                <option key={r.id} value={r.id}>
                  {r.name}
                </option>
              ))}
            </select>
          )}
        </Field>
        <Field label={isNew ? `PIN (${n} digits)` : `New PIN (${n} digits)`} hint={isNew ? "Tell them the PIN privately" : "Leave empty to keep the current PIN"}>
          {(id) => <PinInput id={id} max={n} value={pin} onChange={setPin} />}
        </Field>
        {!isNew && (
          <div className="field">
            <span className="field-label">Status</span>
            <div className="row">
              <Toggle on={active} onChange={setActive} label="Can sign in" />
              <span>Can sign in</span>
            </div>
          </div>
        )}
        <p className="muted small">Switching someone off keeps their history. They no longer appear on the sign-in screen.</p>
      </div>
    </Modal>
  );
}
