// The checkout's payment step: the method, what was handed over, the change.
import type { KeyboardEvent, ReactNode } from "react";
import { Banknote, CreditCard, HandCoins, Smartphone, SplitSquareHorizontal } from "lucide-react";
import { formatMoney, moneyInputText } from "../../shared/format";
import { hasPermission } from "../../shared/store";
import { Button, Callout, Field, Input, Kbd, MoneyInput } from "../../shared/widgets";
import { checkoutMethods, quickCash, typedPaisa, type MethodCode } from "../checkout";
import type { CartCustomer } from "../../shared/cart/types";

const ICONS: Record<MethodCode, ReactNode> = {
  cash: <Banknote size={18} />,
  card: <CreditCard size={18} />,
  wallet: <Smartphone size={18} />,
  account: <HandCoins size={18} />,
  split: <SplitSquareHorizontal size={18} />,
};

const inTextField = (el: EventTarget | null) =>
  el instanceof HTMLTextAreaElement || (el instanceof HTMLInputElement && !["button", "checkbox", "radio"].includes(el.type));

/** A method's key (with Alt inside a text field) picks it; Enter completes the sale. */
export function payKeys(choose: (m: MethodCode) => void, complete: () => void) {
  return (e: KeyboardEvent<HTMLDivElement>) => {
    const m = checkoutMethods.find((x) => x.key === e.key);
    if (m && (e.altKey || !inTextField(e.target))) {
      e.preventDefault();
      choose(m.code);
      return;
    }
    if (e.key === "Enter" && !(e.target instanceof HTMLButtonElement)) {
      e.preventDefault();
      complete();
    }
  };
}

export function PayBody({
  total,
  method,
  onMethod,
  cash,
  onCash,
  splitCash,
  onSplitCash,
  reference,
  onReference,
  customer,
  onPickCustomer,
}: {
  total: number;
  method: MethodCode;
  onMethod: (m: MethodCode) => void;
  cash: string;
  onCash: (v: string) => void;
  splitCash: string;
  onSplitCash: (v: string) => void;
  reference: string;
  onReference: (v: string) => void;
  customer: CartCustomer | null;
  /** Opens the customer picker; absent when there is none. */
  onPickCustomer?: () => void;
}) {
  const cashPaisa = typedPaisa(cash);
  return (
    <div className="pay">
      <div className="pay-methods" role="radiogroup" aria-label="Payment method">
        {checkoutMethods.map((m) => (
          <button
            key={m.code}
            type="button"
            role="radio"
            aria-checked={method === m.code}
            className={"pay-method" + (method === m.code ? " on" : "")}
            onClick={() => onMethod(m.code)}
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
          <div className="pay-due num">{formatMoney(total)}</div>
        </div>
        {method === "cash" && (
          <>
            <Field label="Cash received" hint="Leave empty for the exact amount">
              {(id) => <MoneyInput key="cash" id={id} big autoFocus value={cash} onChange={onCash} placeholder={moneyInputText(total)} />}
            </Field>
            <div className="row wrap">
              {quickCash(total).map((v, i) => (
                <Button key={v} size="sm" onClick={() => onCash(moneyInputText(v))}>
                  {i === 0 ? "Exact" : formatMoney(v)}
                </Button>
              ))}
            </div>
            <div className="panel change-panel">
              <span className="muted">Change</span>
              {cash.trim() === "" ? (
                <strong className="change-figure">—</strong>
              ) : cashPaisa < total ? (
                <strong className="change-figure short">Short {formatMoney(total - cashPaisa)}</strong>
              ) : (
                <strong className="change-figure">{formatMoney(cashPaisa - total)}</strong>
              )}
            </div>
          </>
        )}
        {method === "account" &&
          (customer ? (
            customer.creditAllowed ? (
              <Callout kind="info">
                {customer.name} owes {formatMoney(customer.balance ?? 0)} now. After this sale: {formatMoney((customer.balance ?? 0) + total)}. It appears in their ledger and in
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
                onPickCustomer ? (
                  <Button size="sm" onClick={onPickCustomer}>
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
            <Field label="Cash">{(id) => <MoneyInput key="split" id={id} autoFocus value={splitCash} onChange={onSplitCash} />}</Field>
            <Field label="Card">
              {(id) => <Input id={id} readOnly value={formatMoney(Math.max(total - typedPaisa(splitCash), 0))} />}
            </Field>
            <Field label="Card approval code" className="span2">
              {(id) => <Input id={id} placeholder="Optional" value={reference} onChange={(e) => onReference(e.target.value)} />}
            </Field>
          </div>
        )}
        {method === "card" && (
          <>
            <Callout kind="info">Charge {formatMoney(total)} on the card machine, then complete the sale.</Callout>
            <Field label="Approval code">
              {(id) => <Input key="card" id={id} autoFocus placeholder="Optional" value={reference} onChange={(e) => onReference(e.target.value)} />}
            </Field>
          </>
        )}
        {method === "wallet" && (
          <>
            <Callout kind="info">
              Ask the customer to send {formatMoney(total)} to the shop's wallet number. Complete the sale when the SMS arrives.
            </Callout>
            <Field label="Transaction ID">
              {(id) => <Input key="wallet" id={id} autoFocus placeholder="Optional" value={reference} onChange={(e) => onReference(e.target.value)} />}
            </Field>
          </>
        )}
      </div>
    </div>
  );
}
