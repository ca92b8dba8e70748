// The prompt to start a cash shift and the dialog that ends one; both live in
// the signed-in layout.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { showError } from "../shared/errors";
import { formatMoney, formatTime, moneyInputText, parseMoney } from "../shared/format";
import { invalidateAll, lockScreen } from "../shared/queryClient";
import { hasPermission, showToast, useAppStore } from "../shared/store";
import { Button, Callout, Field, Input, MoneyInput } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { salesKeys, salesCommands } from "./queries";
import "./sales.css";
import { backupCommands } from "../backup";

export function StartShiftDialog() {
  const session = useAppStore((s) => s.session);
  const [dismissedFor, setDismissedFor] = useState<string | null>(null);
  const [cash, setCash] = useState("");
  const [busy, setBusy] = useState(false);
  const open = !!session && !session.shiftId && hasPermission("sell", session) && dismissedFor !== session.userId;
  const last = useQuery({ queryKey: salesKeys.lastClosing, queryFn: salesCommands.lastClosingCash, enabled: open });
  const known = typeof last.data === "number" ? last.data : null;

  useEffect(() => {
    if (open && cash === "" && known !== null) setCash(moneyInputText(known));
  }, [open, cash, known]);

  if (!session) return null;
  const dismiss = () => setDismissedFor(session.userId);
  const start = async () => {
    setBusy(true);
    try {
      const next = await salesCommands.openShift(parseMoney(cash) ?? 0);
      useAppStore.getState().setSession(next);
      void invalidateAll();
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };
  const counterRole = session.roleName === "Owner" || session.roleName === "Manager";
  return (
    <Modal
      open={open}
      onClose={dismiss}
      initialFocus=".modal-body input"
      onKeyDown={(e) => {
        // Enter in the amount starts selling, as the main button does.
        if (e.key === "Enter" && e.target instanceof HTMLInputElement && !busy) {
          e.preventDefault();
          void start();
        }
      }}
      title="Start shift"
      sub="Count the cash in the drawer before the first sale"
      footer={
        <>
          <span className="grow" />
          {counterRole && <Button onClick={dismiss}>I'm not at the counter</Button>}
          <Button variant="primary" busy={busy} onClick={start}>
            Start selling
          </Button>
        </>
      }
    >
      <Field label="Opening cash" hint={known === null ? "Enter 0 if the drawer is empty" : `Last closing count was ${formatMoney(known)}`}>
        {(fid) => <MoneyInput id={fid} big autoFocus value={cash} onChange={setCash} />}
      </Field>
    </Modal>
  );
}

export function EndShiftDialog() {
  const [open, setOpen] = useState(false);
  const [counted, setCounted] = useState("");
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState(false);
  const shift = useQuery({ queryKey: salesKeys.shift, queryFn: () => salesCommands.currentShift(), enabled: open, staleTime: 0 });

  useEffect(() => {
    const on = () => {
      setCounted("");
      setNote("");
      setOpen(true);
    };
    window.addEventListener("tillane:close-shift", on);
    return () => window.removeEventListener("tillane:close-shift", on);
  }, []);

  const s = shift.data;
  const paisa = parseMoney(counted);
  const diff = s && paisa !== null ? paisa - s.expectedCash : 0;

  const close = async () => {
    if (paisa === null) return;
    setBusy(true);
    let result: { expectedCash?: number } | null;
    try {
      result = (await salesCommands.closeShift(paisa, note === "" ? null : note));
    } catch (e) {
      showError(e);
      setBusy(false);
      return;
    }
    setOpen(false);
    setBusy(false);
    showToast(`Shift closed. Expected ${formatMoney(result?.expectedCash ?? 0)}, counted ${formatMoney(paisa)}.`);
    await backupCommands.backupNow().catch(() => {});
    await lockScreen();
  };

  return (
    <Modal
      open={open}
      onClose={() => setOpen(false)}
      title="End shift"
      sub={s ? `${s.userName} · opened ${formatTime(s.openedAt)} · ${s.bills} bills` : undefined}
      footer={
        <>
          <span className="grow" />
          <Button onClick={() => setOpen(false)}>Cancel</Button>
          <Button variant="primary" busy={busy} disabled={!s || paisa === null} onClick={close}>
            Close shift &amp; lock
          </Button>
        </>
      }
    >
      <div className="stack">
        {!s ? (
          <p className="muted">Loading shift…</p>
        ) : (
          <dl className="summary shift-figures">
            <dt>Opening cash</dt>
            <dd>{formatMoney(s.openingCash)}</dd>
            <dt>Cash sales</dt>
            <dd>{formatMoney(s.cashSales)}</dd>
            <dt>Cash refunds</dt>
            <dd>− {formatMoney(s.cashRefunds)}</dd>
            <dt>Other cash in / out</dt>
            <dd>{formatMoney(s.cashOther)}</dd>
            <dt>
              <strong>Expected in drawer</strong>
            </dt>
            <dd>
              <strong>{formatMoney(s.expectedCash)}</strong>
            </dd>
            <dt>Card, wallet &amp; credit</dt>
            <dd>{formatMoney(s.otherPayments)}</dd>
          </dl>
        )}
        <Field label="Cash counted">{(fid) => <MoneyInput id={fid} big autoFocus value={counted} onChange={setCounted} />}</Field>
        {diff !== 0 && (
          <Callout kind="warn">
            {diff < 0 ? `Short by ${formatMoney(-diff)}.` : `Over by ${formatMoney(diff)}.`} Add a note if you know why. The difference is saved with the shift.
          </Callout>
        )}
        <Field label="Note">{(id) => <Input id={id} placeholder="Optional" value={note} onChange={(e) => setNote(e.target.value)} />}</Field>
      </div>
    </Modal>
  );
}
