// A month's shop running costs, their split by category, and the side form
// that adds, changes or deletes one.
import { useQuery } from "@tanstack/react-query";
import { ChevronLeft, ChevronRight, Plus, Trash2, Wallet } from "lucide-react";
import { useEffect, useState } from "react";
import { showError } from "../shared/errors";
import { formatDayMonth, formatMoney } from "../shared/format";
import { invalidateAll } from "../shared/queryClient";
import { showToast, usePermissions } from "../shared/store";
import { Badge, Button, EmptyState, Field, Input, MoneyInput, Segmented } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { Drawer } from "../shared/widgets/Modal";
import {
  EXPENSE_CATEGORIES,
  PAID_FROM,
  categorySplit,
  currentMonth,
  expenseInput,
  formStart,
  monthTitle,
  paidFromLabel,
  shiftMonth,
  type Expense,
} from "./expenses";
import { billKeys, salesCommands } from "./queries";
import "./sales.css";

type FormTarget = null | "new" | Expense;

export function ExpensesScreen({ startNew }: { startNew?: boolean }) {
  const can = usePermissions();
  const may = can("expenses");
  const [month, setMonth] = useState(currentMonth);
  const [form, setForm] = useState<FormTarget>(startNew ? "new" : null);
  const list = useQuery({
    queryKey: billKeys.expenses(month),
    queryFn: () => salesCommands.expenses(month),
    enabled: may,
  });
  const rows = list.data ?? [];
  const total = rows.reduce((a, r) => a + r.amount, 0);
  const split = categorySplit(rows);
  const add = (
    <Button variant="primary" onClick={() => setForm("new")}>
      <Plus size={16} aria-hidden /> Add expense
    </Button>
  );

  return (
    <div className="page">
      <header className="page-head row-between">
        <div>
          <h1>Expenses</h1>
          <p className="muted">Shop running costs. Expenses paid from the cash drawer are taken out of the expected cash when the shift closes.</p>
        </div>
        {add}
      </header>
      <div className="exp-month">
        <Button icon variant="ghost" aria-label="Previous month" onClick={() => setMonth((m) => shiftMonth(m, -1))}>
          <ChevronLeft size={18} />
        </Button>
        <h2>{monthTitle(month)}</h2>
        <Button icon variant="ghost" aria-label="Next month" onClick={() => setMonth((m) => shiftMonth(m, 1))}>
          <ChevronRight size={18} />
        </Button>
      </div>
      {!may ? (
        <div className="panel">
          <EmptyState icon={<Wallet size={28} />} title="Expenses are hidden for your role" text="You can still record a cash expense from the drawer with Add expense." />
        </div>
      ) : (
        <>
          <section className="panel pad" aria-label="Month total">
            <div className="muted small">Total</div>
            <div className="exp-total">{formatMoney(total)}</div>
            {rows.length > 0 && (
              <>
                <div className="exp-bar">
                  {split.map((c) => (
                    <span key={c.category} title={`${c.category}: ${formatMoney(c.total)}`} style={{ width: `${(c.total / total) * 100}%`, opacity: c.opacity }} />
                  ))}
                </div>
                <ul className="exp-legend">
                  {split.map((c) => (
                    <li key={c.category}>
                      <span className="exp-swatch" style={{ opacity: c.opacity }} />
                      {c.category} <span className="strong">{formatMoney(c.total)}</span>
                    </li>
                  ))}
                </ul>
              </>
            )}
          </section>
          <div className="panel panel-scroll">
            <LoadState
              failed={list.isError && !list.data}
              error={list.error}
              retry={() => list.refetch()}
              data={list.data}
              rows={5}
              box="pad"
              empty={rows.length === 0 && <EmptyState title="No expenses this month" text="Add rent, bills, salaries and other costs to see true profit in Reports." action={add} />}
            >
              {() => (
                <table className="table exp-table">
                  <thead>
                    <tr>
                      <th>Date</th>
                      <th>Expense</th>
                      <th className="hide-860">Category</th>
                      <th className="hide-1040">Paid from</th>
                      <th className="hide-1040">By</th>
                      <th className="num">Amount</th>
                    </tr>
                  </thead>
                  <tbody>
                    {rows.map((r) => (
                      <tr key={r.id} onClick={() => setForm(r)}>
                        <td className="muted nowrap">{formatDayMonth(r.date)}</td>
                        <td className="strong">{r.description ?? r.category}</td>
                        <td className="hide-860">
                          <Badge>{r.category}</Badge>
                        </td>
                        <td className="hide-1040">{paidFromLabel(r.paidFrom)}</td>
                        <td className="hide-1040">{r.userName ?? ""}</td>
                        <td className="num">{formatMoney(r.amount)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
            </LoadState>
          </div>
        </>
      )}
      <ExpenseForm target={form} mayExpenses={may} onClose={() => setForm(null)} />
    </div>
  );
}

/** The window event that opens the expense form from the drawer (user menu, palette), on any screen. */
export const ADD_EXPENSE_EVENT = "tillane:add-expense";

/**
 * The expense form over whatever screen is showing, for staff at the counter:
 * a cashier without the expenses permission records the cash taken out of
 * the drawer here (paid from the cash drawer only).
 */
export function DrawerExpenseForm() {
  const can = usePermissions();
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const on = () => setOpen(true);
    window.addEventListener(ADD_EXPENSE_EVENT, on);
    return () => window.removeEventListener(ADD_EXPENSE_EVENT, on);
  }, []);
  return <ExpenseForm target={open ? "new" : null} mayExpenses={can("expenses")} onClose={() => setOpen(false)} />;
}

export function ExpenseForm({ target, mayExpenses, onClose }: { target: FormTarget; mayExpenses: boolean; onClose: () => void }) {
  const expense = target && target !== "new" ? target : null;
  const [f, setF] = useState(() => formStart(expense, mayExpenses));
  const [busy, setBusy] = useState<"" | "save" | "delete">("");
  const shownKey = target === null ? "" : target === "new" ? "new" : target.id;
  useEffect(() => {
    if (shownKey !== "") setF(formStart(expense, mayExpenses));
    // Filled again only when what the form shows changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shownKey]);

  const save = async () => {
    const input = expenseInput(f, expense?.id ?? null);
    if (!input) {
      showToast("Enter the amount.", "err");
      return;
    }
    setBusy("save");
    try {
      await salesCommands.saveExpense(input);
      void invalidateAll();
      showToast(`Expense of ${formatMoney(input.amount)} saved.`);
      onClose();
    } catch (e) {
      showError(e);
    } finally {
      setBusy("");
    }
  };
  const remove = async () => {
    if (!expense) return;
    setBusy("delete");
    try {
      await salesCommands.deleteExpense(expense.id);
      void invalidateAll();
      showToast("Expense deleted. The deletion is recorded in the audit log.");
      onClose();
    } catch (e) {
      showError(e);
    } finally {
      setBusy("");
    }
  };
  const set = (patch: Partial<typeof f>) => setF((cur) => ({ ...cur, ...patch }));

  return (
    <Drawer
      open={target !== null}
      onClose={onClose}
      title={expense ? "Edit expense" : "Add expense"}
      sub="Saved on this computer immediately"
      footer={
        <>
          {expense && mayExpenses && (
            <Button variant="ghost" className="text-danger" busy={busy === "delete"} onClick={remove}>
              <Trash2 size={16} aria-hidden /> Delete
            </Button>
          )}
          <span className="grow" />
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" busy={busy === "save"} onClick={save}>
            Save expense
          </Button>
        </>
      }
    >
      <Field label="Amount">{(id) => <MoneyInput id={id} big autoFocus value={f.amount} onChange={(amount) => set({ amount })} />}</Field>
      <Field label="Category">
        {() => (
          <div className="chips" role="group" aria-label="Category">
            {EXPENSE_CATEGORIES.map((c) => (
              <button key={c} type="button" className={"chip" + (c === f.category ? " on" : "")} aria-pressed={c === f.category} onClick={() => set({ category: c })}>
                {c}
              </button>
            ))}
          </div>
        )}
      </Field>
      <Field label="Description">
        {(id) => <Input id={id} placeholder="e.g. LESCO bill, September" value={f.description} onChange={(e) => set({ description: e.target.value })} />}
      </Field>
      <Field label="Paid from" hint={f.paidFrom === "cash" ? "Taken out of the expected cash at shift close" : undefined}>
        {() => (
          <Segmented<string>
            label="Paid from"
            value={f.paidFrom}
            options={PAID_FROM}
            onChange={(paidFrom) => {
              if (mayExpenses || paidFrom === "cash") set({ paidFrom });
            }}
          />
        )}
      </Field>
      <Field label="Date">{(id) => <Input id={id} type="date" value={f.date} onChange={(e) => set({ date: e.target.value })} />}</Field>
    </Drawer>
  );
}
