// The checkout: what the sale needs before money is taken, the payment, and the finished bill.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { showError } from "../shared/errors";
import { hasTag, MessageTag } from "../shared/messageTags";
import { formatMoney, moneyInputText, plural } from "../shared/format";
import { hasPermission, useAppStore } from "../shared/store";
import type { Approval } from "../shared/types";
import { Button, Kbd } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { teamKeys } from "../team";
import { useCartStore } from "../shared/cart/cartStore";
import { canContinue, checkNeeds, completeWithApprovals, firstToFill, halfInRupees, paymentsFor, paymentValid, startsInCheck, type MethodCode } from "./checkout";
import { CheckBody, checkKeys, checkTitle } from "./checkoutSteps/CheckStep";
import { DoneStep } from "./checkoutSteps/DoneStep";
import { PayBody, payKeys } from "./checkoutSteps/PayStep";
import { salePayload } from "./payload";
import { printSaleReceipt } from "./printing";
import type { SaleDetail } from "./sellTypes";
import { billTotals } from "./totals";
import type { Cart } from "../shared/cart/types";
import { salesCommands } from "./queries";
import { teamCommands } from "../team";

type Step = "check" | "pay" | "done";

/** Runs `f` once the browser has drawn the next frame; a hidden page draws none, so at the latest after 100 ms. */
function afterNextPaint(f: () => void) {
  let ran = false;
  const run = () => {
    if (ran) return;
    ran = true;
    f();
  };
  setTimeout(run, 100);
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(run, 0));
  else setTimeout(run, 0);
}

export type PickerSlot = null | ((props: { open: boolean; onClose: () => void }) => ReactNode);

export function CheckoutDialog({
  onClose,
  onDone,
  autoPrint,
  round,
  onAttachRx,
  customerPicker,
}: {
  onClose: () => void;
  onDone: () => void;
  autoPrint: boolean;
  round: boolean;
  onAttachRx: () => void;
  customerPicker: PickerSlot;
}) {
  const lines = useCartStore((s) => s.lines);
  const customer = useCartStore((s) => s.customer);
  const billDiscount = useCartStore((s) => s.billDiscount);
  const rx = useCartStore((s) => s.rx);
  const rxNote = useCartStore((s) => s.rxNote);
  const cart: Cart = { lines, customer, billDiscount, rx, rxNote };
  const mayApprove = hasPermission("approve_controlled");
  const needs = useMemo(() => checkNeeds(cart, mayApprove), [lines, customer, billDiscount, rx, rxNote, mayApprove]);
  const totals = billTotals(lines, customer, billDiscount, round);

  const [step, setStep] = useState<Step>(() => (startsInCheck(cart, needs) ? "check" : "pay"));
  const [method, setMethod] = useState<MethodCode>("cash");
  const [cash, setCash] = useState("");
  const [splitCash, setSplitCash] = useState(() => moneyInputText(halfInRupees(totals.total)));
  const [reference, setReference] = useState("");
  const [paperTick, setPaperTick] = useState(false);
  const [pharmacist, setPharmacist] = useState("");
  const [pin, setPin] = useState("");
  const [busy, setBusy] = useState(false);
  const [sale, setSale] = useState<SaleDetail | null>(null);
  const approval = useRef<Approval | null>(null);
  const [picking, setPicking] = useState(false);
  const [serialText, setSerialText] = useState<Record<number, string>>({});

  const approvers = useQuery({
    queryKey: teamKeys.approvers("approve_controlled"),
    queryFn: () => teamCommands.approvers("approve_controlled"),
    enabled: needs.pharmacistNeeded,
  });
  useEffect(() => {
    if (pharmacist === "" && approvers.data && approvers.data.length > 0) setPharmacist(approvers.data[0][0]);
  }, [approvers.data, pharmacist]);

  const texts = { cash, splitCash, reference };
  const valid = paymentValid(method, totals.total, texts, customer);
  const ready = canContinue(cart, needs, { paperTick, pharmacist, pin });
  // The field the check step focuses when it opens: the first one still to fill.
  const [firstField] = useState(() => firstToFill(cart, needs, { paperTick: false, pharmacist: "", pin: "" }));

  const complete = async () => {
    if (busy || !valid || step !== "pay") return;
    setBusy(true);
    const store = useCartStore.getState();
    if (paperTick && !store.rx && !store.rxNote) store.setRxNote("Paper prescription seen");
    const s = useCartStore.getState();
    const body = {
      ...salePayload({ lines: s.lines, customer: s.customer, billDiscount: s.billDiscount, rx: s.rx, rxNote: s.rxNote }, round),
      payments: paymentsFor(method, totals.total, texts),
      controlledApproval: needs.pharmacistNeeded ? { userId: pharmacist, pin } : null,
    };
    const out = await completeWithApprovals(
      (a) => salesCommands.completeSale({ ...body, approval: a }),
      (message, permission) => useAppStore.getState().requestApproval(message, permission),
      approval.current,
    );
    approval.current = out.approval;
    if (out.kind === "done") {
      setSale(out.sale);
      setStep("done");
      // The receipt is drawn first; the paid lines leave the cart behind it
      // right after, as taking down a long cart costs more than a frame. A
      // cart that has changed meanwhile is no longer the one paid for.
      const paid = s.lines;
      afterNextPaint(() => {
        const cart = useCartStore.getState();
        if (cart.lines === paid) cart.clear();
        onDone();
      });
      if (autoPrint) void printSaleReceipt(out.sale.id, true);
    } else if (out.kind === "failed") {
      if (hasTag(out.error, MessageTag.RxRequired)) setStep("check");
      showError(out.error);
    }
    setBusy(false);
  };

  const Picker = customerPicker;
  const picker = Picker ? <Picker open={picking} onClose={() => setPicking(false)} /> : null;
  const pick = Picker ? () => setPicking(true) : undefined;

  if (step === "done" && sale) return <DoneStep sale={sale} onClose={onClose} />;

  if (step === "check") {
    return (
      <>
        <Modal
          open
          onClose={onClose}
          onKeyDown={checkKeys(ready, () => setStep("pay"))}
          title={checkTitle(needs)}
          sub="Needed before this sale can be paid"
          footer={
            <>
              <span className="grow" />
              <Button onClick={onClose}>Back to sale</Button>
              <Button variant="primary" disabled={!ready} onClick={() => setStep("pay")}>
                Continue to payment
              </Button>
            </>
          }
        >
          <CheckBody
            needs={needs}
            customer={customer}
            rx={rx}
            rxNote={rxNote}
            firstField={firstField}
            serialText={serialText}
            onSerialText={setSerialText}
            paperTick={paperTick}
            onPaperTick={setPaperTick}
            onAttachRx={onAttachRx}
            onPickPatient={pick}
            approvers={approvers.data ?? []}
            pharmacist={pharmacist}
            onPharmacist={setPharmacist}
            pin={pin}
            onPin={setPin}
          />
        </Modal>
        {picker}
      </>
    );
  }

  const chooseMethod = (m: MethodCode) => {
    setMethod(m);
    setReference("");
  };
  return (
    <>
      <Modal
        open
        wide
        onClose={onClose}
        onKeyDown={payKeys(chooseMethod, () => void complete())}
        title="Payment"
        sub={`${plural(lines.length, "line")} · ${customer?.name ?? "Walk-in"}`}
        footer={
          <>
            <span className="grow" />
            <Button onClick={onClose}>
              Back <Kbd>Esc</Kbd>
            </Button>
            <Button variant="primary" size="lg" busy={busy} disabled={!valid} onClick={() => void complete()}>
              Complete sale · {formatMoney(totals.total)} <Kbd>Enter</Kbd>
            </Button>
          </>
        }
      >
        <PayBody
          total={totals.total}
          method={method}
          onMethod={chooseMethod}
          cash={cash}
          onCash={setCash}
          splitCash={splitCash}
          onSplitCash={setSplitCash}
          reference={reference}
          onReference={setReference}
          customer={customer}
          onPickCustomer={pick}
        />
      </Modal>
      {picker}
    </>
  );
}
