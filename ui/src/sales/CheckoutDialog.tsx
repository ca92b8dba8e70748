// The checkout: what the sale needs before money is taken, the payment, and the finished bill.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { Banknote, CreditCard, HandCoins, Smartphone, SplitSquareHorizontal } from "lucide-react";
import { productLabel } from "../products";
import { CommandError } from "../shared/api";
import { showError } from "../shared/errors";
import { formatMoney, moneyInputText, plural } from "../shared/format";
import { hasPermission, useAppStore } from "../shared/store";
import type { Approval } from "../shared/types";
import { Badge, Button, Callout, Field, Input, Kbd, MoneyInput, PinInput } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { teamKeys } from "../team";
import { useCartStore } from "../shared/cart/cartStore";
import {
  canContinue,
  checkNeeds,
  checkoutMethods,
  completeWithApprovals,
  firstToFill,
  halfInRupees,
  methodLabel,
  paymentsFor,
  paymentValid,
  pharmacistItem,
  quickCash,
  serialsFromText,
  startsInCheck,
  typedPaisa,
  type MethodCode,
} from "./checkout";
import { salePayload } from "./payload";
import { ReceiptPreview } from "./ReceiptPreview";
import { printSaleReceipt } from "./printing";
import type { SaleDetail } from "./sellTypes";
import { billTotals } from "./totals";
import type { Cart } from "../shared/cart/types";
import { salesCommands } from "./queries";
import { teamCommands } from "../team";

type Step = "check" | "pay" | "done";

const ICONS: Record<MethodCode, ReactNode> = {
  cash: <Banknote size={18} />,
  card: <CreditCard size={18} />,
  wallet: <Smartphone size={18} />,
  account: <HandCoins size={18} />,
  split: <SplitSquareHorizontal size={18} />,
};

export type PickerSlot = null | ((props: { open: boolean; onClose: () => void }) => ReactNode);

const inTextField = (el: EventTarget | null) =>
  el instanceof HTMLTextAreaElement || (el instanceof HTMLInputElement && !["button", "checkbox", "radio"].includes(el.type));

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
      useCartStore.getState().clear();
      onDone();
      if (autoPrint) void printSaleReceipt(out.sale.id, true);
    } else if (out.kind === "failed") {
      if (out.error instanceof CommandError && out.error.tag === "RX_REQUIRED") setStep("check");
      showError(out.error);
    }
    setBusy(false);
  };

  const Picker = customerPicker;
  const picker = Picker ? <Picker open={picking} onClose={() => setPicking(false)} /> : null;

  if (step === "done" && sale) return <DoneStep sale={sale} onClose={onClose} />;

  if (step === "check") {
    const serialOnly = needs.serialLines.length > 0 && needs.rxLines.length === 0 && !needs.pharmacistNeeded;
    const firstControlled = needs.controlledLines[0];
    const approvalList = [...needs.controlledLines, ...needs.allergyLines].map(pharmacistItem).join(", ");
    // Enter moves on from a field, as in the approval dialog: to payment once
    // everything is filled, else to the next field. Serial numbers take Enter
    // as a line break, and buttons keep it for themselves.
    const onCheckKey = (e: KeyboardEvent<HTMLDivElement>) => {
      if (e.key !== "Enter" || e.target instanceof HTMLTextAreaElement || e.target instanceof HTMLButtonElement) return;
      if (!(e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement)) return;
      e.preventDefault();
      if (ready) {
        setStep("pay");
        return;
      }
      const fields = [...e.currentTarget.querySelectorAll<HTMLElement>(".modal-body input, .modal-body select, .modal-body textarea")];
      fields[fields.indexOf(e.target) + 1]?.focus();
    };
    return (
      <>
        <Modal
          open
          onClose={onClose}
          onKeyDown={onCheckKey}
          title={serialOnly ? "Serial numbers" : "Before payment"}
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
          <div className="stack">
            {needs.serialLines.map(({ index, line, needed }, n) => {
              const entered = (line.serials ?? []).filter((x) => x.trim() !== "").length;
              return (
                <div key={line.key} className="panel check-panel">
                  <div className="row-between">
                    <strong>{productLabel(line.product)}</strong>
                    <span className={entered === needed ? "ok-text" : "muted"}>
                      {entered} of {needed}
                    </span>
                  </div>
                  <textarea
                    className="input mono serials"
                    aria-label={`Serial numbers of ${productLabel(line.product)}`}
                    autoFocus={n === 0 && firstField === "serials"}
                    style={{ height: Math.min(34 + 20 * (needed - 1), 140) }}
                    placeholder={`Scan or type the serial number / IMEI of each piece, one per line (${needed})`}
                    value={serialText[index] ?? (line.serials ?? []).join("\n")}
                    onChange={(e) => {
                      setSerialText((m) => ({ ...m, [index]: e.target.value }));
                      useCartStore.getState().update(index, { serials: serialsFromText(e.target.value, needed) });
                    }}
                  />
                  {(line.product.warrantyMonths ?? 0) > 0 && (
                    <span className="muted small">{line.product.warrantyMonths}-month warranty is printed on the bill with these numbers.</span>
                  )}
                </div>
              );
            })}
            {needs.rxLines.length > 0 && !rx && !rxNote && (
              <div className="panel check-panel">
                <div className="row">
                  <strong className="grow">Prescription medicines</strong>
                  <Badge kind="rx">Rx</Badge>
                </div>
                <span>{needs.rxLines.map((l) => productLabel(l.product)).join(", ")}</span>
                <label className="tick">
                  <input type="checkbox" autoFocus={firstField === "paper"} checked={paperTick} onChange={(e) => setPaperTick(e.target.checked)} />
                  Paper prescription seen and returned to the customer
                </label>
                <div>
                  <Button size="sm" onClick={onAttachRx}>
                    Attach saved prescription
                  </Button>
                </div>
              </div>
            )}
            {needs.controlledLines.length > 0 && !customer && (
              <Callout
                kind="warn"
                action={
                  Picker ? (
                    <Button size="sm" autoFocus={firstField === "patient"} onClick={() => setPicking(true)}>
                      Add patient
                    </Button>
                  ) : undefined
                }
              >
                Controlled medicines are recorded in the register with the patient's name.
              </Callout>
            )}
            {needs.allergyOpen.length > 0 && customer && (
              <Callout kind="danger">
                {customer.name} is allergic to {customer.allergies}. Remove {needs.allergyOpen.map((l) => l.product.name).join(", ")} or choose Pharmacist override on
                the line.
              </Callout>
            )}
            {needs.pharmacistNeeded && (
              <div className="panel check-panel">
                <div className="row">
                  <strong className="grow">{needs.controlledLines.length > 0 ? "Controlled medicine" : "Allergy override"}</strong>
                  {firstControlled?.product.controlled && <Badge kind="ctrl">{firstControlled.product.controlled}</Badge>}
                </div>
                <span>
                  {approvalList}. A pharmacist approves with their PIN; their name is saved with the sale
                  {needs.controlledLines.length > 0 ? " and in the controlled register" : ""}.
                </span>
                <div className="form-grid">
                  <Field label="Pharmacist">
                    {(id) => (
                      <select id={id} className="input select" value={pharmacist} onChange={(e) => setPharmacist(e.target.value)}>
                        {(approvers.data ?? []).map(([uid, name]) => (
                          <option key={uid} value={uid}>
                            {name}
                          </option>
                        ))}
                      </select>
                    )}
                  </Field>
                  <Field label="Pharmacist PIN">
                    {(id) => <PinInput id={id} autoFocus={firstField === "pin"} value={pin} max={6} onChange={setPin} />}
                  </Field>
                </div>
              </div>
            )}
          </div>
        </Modal>
        {picker}
      </>
    );
  }

  const onPayKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const m = checkoutMethods.find((x) => x.key === e.key);
    if (m && (e.altKey || !inTextField(e.target))) {
      e.preventDefault();
      setMethod(m.code);
      setReference("");
      return;
    }
    if (e.key === "Enter" && !(e.target instanceof HTMLButtonElement)) {
      e.preventDefault();
      void complete();
    }
  };

  const cashPaisa = typedPaisa(cash);
  return (
    <>
      <Modal
        open
        wide
        onClose={onClose}
        onKeyDown={onPayKey}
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
        <div className="pay">
          <div className="pay-methods" role="radiogroup" aria-label="Payment method">
            {checkoutMethods.map((m) => (
              <button
                key={m.code}
                type="button"
                role="radio"
                aria-checked={method === m.code}
                className={"pay-method" + (method === m.code ? " on" : "")}
                onClick={() => {
                  setMethod(m.code);
                  setReference("");
                }}
              >
                {ICONS[m.code]}
                <span className="grow">{m.label}</span>
                <Kbd>Alt {m.key}</Kbd>
              </button>
            ))}
          </div>
          <div className="pay-body stack">
            <div>
              <div className="muted">Amount due</div>
              <div className="pay-due num">{formatMoney(totals.total)}</div>
            </div>
            {method === "cash" && (
              <>
                <Field label="Cash received" hint="Leave empty for the exact amount">
                  {(id) => <MoneyInput key="cash" id={id} big autoFocus value={cash} onChange={setCash} placeholder={moneyInputText(totals.total)} />}
                </Field>
                <div className="row wrap">
                  {quickCash(totals.total).map((v, i) => (
                    <Button key={v} size="sm" onClick={() => setCash(moneyInputText(v))}>
                      {i === 0 ? "Exact" : formatMoney(v)}
                    </Button>
                  ))}
                </div>
                <div className="panel change-panel">
                  <span className="muted">Change</span>
                  {cash.trim() === "" ? (
                    <strong className="change-figure">—</strong>
                  ) : cashPaisa < totals.total ? (
                    <strong className="change-figure short">Short {formatMoney(totals.total - cashPaisa)}</strong>
                  ) : (
                    <strong className="change-figure">{formatMoney(cashPaisa - totals.total)}</strong>
                  )}
                </div>
              </>
            )}
            {method === "account" &&
              (customer ? (
                customer.creditAllowed ? (
                  <Callout kind="info">
                    {customer.name} owes {formatMoney(customer.balance ?? 0)} now. After this sale: {formatMoney((customer.balance ?? 0) + totals.total)}. It appears in their ledger and in
                    receivables.
                  </Callout>
                ) : (
                  <Callout kind="warn">
                    {customer.name} doesn't have a credit account.{" "}
                    {hasPermission("customers") ? "Turn it on in their profile." : "A manager can turn it on in their profile."}
                  </Callout>
                )
              ) : (
                <Callout
                  kind="warn"
                  action={
                    Picker ? (
                      <Button size="sm" onClick={() => setPicking(true)}>
                        Choose customer
                      </Button>
                    ) : undefined
                  }
                >
                  Selling on account needs a customer.
                </Callout>
              ))}
            {method === "split" && (
              <div className="form-grid">
                <Field label="Cash">{(id) => <MoneyInput key="split" id={id} autoFocus value={splitCash} onChange={setSplitCash} />}</Field>
                <Field label="Card">
                  {(id) => <Input id={id} readOnly value={formatMoney(Math.max(totals.total - typedPaisa(splitCash), 0))} />}
                </Field>
                <Field label="Card approval code" className="span2">
                  {(id) => <Input id={id} placeholder="Optional" value={reference} onChange={(e) => setReference(e.target.value)} />}
                </Field>
              </div>
            )}
            {method === "card" && (
              <>
                <Callout kind="info">Charge {formatMoney(totals.total)} on the card machine, then complete the sale.</Callout>
                <Field label="Approval code">
                  {(id) => <Input key="card" id={id} autoFocus placeholder="Optional" value={reference} onChange={(e) => setReference(e.target.value)} />}
                </Field>
              </>
            )}
            {method === "wallet" && (
              <>
                <Callout kind="info">
                  Ask the customer to send {formatMoney(totals.total)} to the shop's wallet number. Complete the sale when the SMS arrives.
                </Callout>
                <Field label="Transaction ID">
                  {(id) => <Input key="wallet" id={id} autoFocus placeholder="Optional" value={reference} onChange={(e) => setReference(e.target.value)} />}
                </Field>
              </>
            )}
          </div>
        </div>
      </Modal>
      {picker}
    </>
  );
}

function DoneStep({ sale, onClose }: { sale: SaleDetail; onClose: () => void }) {
  const hasCash = sale.payments.some((p) => p.method === "cash");
  const showChange = hasCash && sale.change > 0;
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "F8") {
      e.preventDefault();
      void printSaleReceipt(sale.id, false);
    }
  };
  return (
    <Modal open wide onClose={onClose} onKeyDown={onKey} title={`Sale complete · ${sale.invoiceNo}`}>
      <div className="done">
        <div className="stack done-main">
          {showChange ? (
            <div>
              <div className="muted">Change to return</div>
              <div className="done-figure num">{formatMoney(sale.change)}</div>
            </div>
          ) : (
            <div>
              <div className="muted">{sale.payments.map((p) => methodLabel(p.method)).join(" + ")}</div>
              <div className="done-figure num">{formatMoney(sale.total)}</div>
            </div>
          )}
          <dl className="summary">
            <dt>Customer</dt>
            <dd>
              {sale.customerName ?? "Walk-in"}
              {sale.customerBalance ? ` · balance ${formatMoney(sale.customerBalance)}` : ""}
            </dd>
            {sale.approvedBy && (
              <>
                <dt>Approved by</dt>
                <dd>{sale.approvedBy}</dd>
              </>
            )}
            <dt>Saved</dt>
            <dd>On this computer</dd>
          </dl>
          <div className="row wrap" data-keep-clear="">
            <Button variant="primary" size="lg" autoFocus onClick={onClose}>
              Next customer <Kbd>Enter</Kbd>
            </Button>
            <Button size="lg" onClick={() => void printSaleReceipt(sale.id, false)}>
              Print receipt <Kbd>F8</Kbd>
            </Button>
          </div>
        </div>
        <ReceiptPreview sale={sale} />
      </div>
    </Modal>
  );
}
