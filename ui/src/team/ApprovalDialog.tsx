import { useQuery } from "@tanstack/react-query";
import { ShieldCheck } from "lucide-react";
import { useEffect, useState } from "react";
import { useAppStore } from "../shared/store";
import { Button, Field, PinInput } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { teamKeys } from "./queries";
import { teamCommands } from "./queries";

export function ApprovalDialog() {
  const request = useAppStore((s) => s.approval);
  const [approver, setApprover] = useState("");
  const [pin, setPin] = useState("");
  const permission = request?.permission ?? "";
  const list = useQuery({
    queryKey: teamKeys.approvers(permission),
    queryFn: () => teamCommands.approvers(permission),
    enabled: request !== null,
  });

  useEffect(() => {
    setApprover("");
    setPin("");
  }, [request]);

  useEffect(() => {
    if (request && approver === "" && list.data && list.data.length > 0) setApprover(list.data[0][0]);
  }, [request, approver, list.data]);

  if (!request) return null;
  const ready = approver !== "" && pin.length >= 4;
  const approve = () => ready && request.resolve({ userId: approver, pin });
  const cancel = () => request.resolve(null);

  return (
    <Modal
      open
      onClose={cancel}
      title="Approval needed"
      sub={request.message}
      footer={
        <>
          <span className="grow" />
          <Button onClick={cancel}>Cancel</Button>
          <Button variant="primary" disabled={!ready} onClick={approve}>
            <ShieldCheck size={16} /> Approve
          </Button>
        </>
      }
    >
      <div className="stack">
        <Field label="Approved by">
          {(id) => (
            <select id={id} className="input select" value={approver} onChange={(e) => setApprover(e.target.value)}>
              {(list.data ?? []).map(([uid, label]) => (
                <option key={uid} value={uid}>
                  {label}
                </option>
              ))}
            </select>
          )}
        </Field>
        <Field label="Their PIN">
          {(id) => (
            <PinInput
              id={id}
              autoFocus
              value={pin}
              onChange={setPin}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  approve();
                }
              }}
            />
          )}
        </Field>
        {list.data && list.data.length === 0 && (
          <p className="muted small">Nobody on the team can approve this. The owner can change roles in Team &amp; access.</p>
        )}
      </div>
    </Modal>
  );
}
