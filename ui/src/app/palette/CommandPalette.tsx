import * as Dialog from "@radix-ui/react-dialog";
import { useQuery } from "@tanstack/react-query";
import { Search, SearchX, Zap } from "lucide-react";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { built } from "../../shared/backend";
import { addDays, formatMoney, localDate } from "../../shared/format";
import { useDebounced } from "../../shared/hooks";
import { lockScreen } from "../../shared/queryClient";
import { useAppStore, usePermissions } from "../../shared/store";
import { Kbd, EmptyState } from "../../shared/widgets";
import { useFocusReturn } from "../../shared/widgets/focusReturn";
import { switchTheme } from "../../shared/frame/UserMenu";
import { formatStock, productLabel, productCommands } from "../../products";
import { emptyBoxActions, matchingActions, offeredActions, readRecent, recordPick, type PaletteAction } from "./actions";
import { supplierCommands, supplierKeys } from "../../shared/supplier";
import { salesCommands } from "../../sales";
import { customerCommands } from "../../customers";

const paletteKeys = {
  meds: (q: string) => ["pal-meds", q] as const,
  cust: (q: string) => ["pal-cust", q] as const,
  bills: (q: string) => ["pal-bills", q] as const,
};

interface Item {
  key: string;
  title: string;
  sub?: string;
  icon: ReactNode;
  hint?: string;
  run: () => void;
}

interface Group {
  heading: string;
  items: Item[];
}

const str = (v: unknown) => (typeof v === "string" ? v : "");
const num = (v: unknown) => (typeof v === "number" ? v : 0);

function actionItem(a: PaletteAction): Item {
  return {
    key: a.key,
    title: a.title,
    hint: a.hint,
    icon: <Zap size={16} />,
    run: () => {
      if (a.run === "lock") void lockScreen();
      else if (a.run === "theme") switchTheme();
      else if (a.run === "expense") window.dispatchEvent(new CustomEvent("tillane:add-expense"));
      else if (a.route) useAppStore.getState().go(a.route[0], a.route[1] ?? {});
    },
  };
}

export function CommandPalette() {
  const open = useAppStore((s) => s.paletteOpen);
  const setPalette = useAppStore((s) => s.setPalette);
  const focus = useFocusReturn(open);
  const can = usePermissions();
  const [text, setText] = useState("");
  const [sel, setSel] = useState(0);
  const q = useDebounced(text.trim(), 120);
  const searching = open && q.length >= 2;

  // Emptied on close as well, so the debounced text has settled to "" and no
  // earlier search shows when the palette opens again.
  useEffect(() => {
    setText("");
    setSel(0);
  }, [open]);

  const meds = useQuery({
    queryKey: paletteKeys.meds(q),
    queryFn: () => productCommands.searchProducts(q, 6),
    enabled: searching && built.productSearch,
  });
  const cust = useQuery({
    queryKey: paletteKeys.cust(q),
    queryFn: () => customerCommands.searchCustomers(q),
    enabled: searching && built.customerSearch,
  });
  const bills = useQuery({
    queryKey: paletteKeys.bills(q),
    queryFn: () => {
      const today = localDate();
      const list = salesCommands.listSales({ from: addDays(today, -90), to: today, q, limit: 4 });
      return list.then((l) => l.rows);
    },
    enabled: searching && /\d/.test(q) && built.billSearch,
  });
  const suppliers = useQuery({
    queryKey: supplierKeys.all,
    queryFn: () => supplierCommands.suppliers(),
    enabled: searching && built.suppliers && can("suppliers"),
  });

  // Recent picks are read again on each open and close; they change only when
  // a pick closes the palette.
  const groups = useMemo<Group[]>(() => {
    const offered = offeredActions(can);
    if (q === "") {
      const recent = readRecent().map<Item>((p) => ({
        key: "r-" + p.key,
        title: p.title,
        sub: p.sub,
        icon: <Search size={16} />,
        run: () => useAppStore.getState().go(p.route[0], p.route[1] ?? {}),
      }));
      return [
        { heading: "Recent", items: recent },
        { heading: "Actions", items: emptyBoxActions(offered).map(actionItem) },
      ].filter((g) => g.items.length > 0);
    }
    const lower = q.toLowerCase();
    const out: Group[] = [];
    const products = (q.length >= 2 ? meds.data ?? [] : []).map<Item>((p) => {
      const id = p.id;
      const title = [productLabel(p), p.dosageForm ?? ""].filter(Boolean).join(" ");
      const sub = [p.generic ?? "", p.manufacturer ?? "", p.sellable === 0 ? "Out of stock" : formatStock(p, p.sellable)].filter(Boolean).join(" · ");
      return {
        key: "p-" + id,
        title,
        sub,
        icon: <Search size={16} />,
        run: () => {
          recordPick({ key: "p-" + id, title, sub, route: ["product", { id }] });
          useAppStore.getState().go("product", { id });
        },
      };
    });
    if (products.length) out.push({ heading: "Products", items: products });
    const customers = (q.length >= 2 ? cust.data ?? [] : []).slice(0, 4).map<Item>((c) => {
      const id = str(c.id);
      const bal = num(c.balance);
      const sub = [str(c.phone), bal !== 0 ? "owes " + formatMoney(bal) : ""].filter(Boolean).join(" · ");
      return {
        key: "c-" + id,
        title: str(c.name),
        sub,
        icon: <Search size={16} />,
        run: () => {
          recordPick({ key: "c-" + id, title: str(c.name), sub, route: ["customer", { id }] });
          useAppStore.getState().go("customer", { id });
        },
      };
    });
    if (customers.length) out.push({ heading: "Customers", items: customers });
    const billItems = (q.length >= 2 ? bills.data ?? [] : []).map<Item>((b) => ({
      key: "b-" + str(b.id),
      title: str(b.invoiceNo),
      sub: (str(b.customerName) || "Walk-in") + " · " + formatMoney(num(b.total)),
      icon: <Search size={16} />,
      run: () => useAppStore.getState().go("sales", { open: str(b.id) }),
    }));
    if (billItems.length) out.push({ heading: "Bills", items: billItems });
    const sup = (suppliers.data ?? [])
      .filter((s) => str(s.name).toLowerCase().includes(lower))
      .slice(0, 3)
      .map<Item>((s) => ({
        key: "s-" + str(s.id),
        title: str(s.name),
        sub: s.payable !== 0 ? "payable " + formatMoney(s.payable) : undefined,
        icon: <Search size={16} />,
        run: () => useAppStore.getState().go("suppliers", { open: str(s.id) }),
      }));
    if (sup.length) out.push({ heading: "Suppliers", items: sup });
    const acts = matchingActions(offered, q, 6).map(actionItem);
    if (acts.length) out.push({ heading: "Actions", items: acts });
    return out;
  }, [open, q, meds.data, cust.data, bills.data, suppliers.data, can]);

  const flat = groups.flatMap((g) => g.items);
  const current = Math.min(sel, Math.max(flat.length - 1, 0));

  const runItem = (item: Item | undefined) => {
    if (!item) return;
    setPalette(false);
    item.run();
  };

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setSel(Math.min(current + 1, flat.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setSel(Math.max(current - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      runItem(flat[current]);
    }
  };

  const stillSearching = q.length >= 2 && (meds.isFetching || cust.isFetching);
  let index = 0;
  return (
    <Dialog.Root open={open} onOpenChange={setPalette}>
      <Dialog.Portal>
        <Dialog.Overlay className="modal-dim palette-dim" />
        <Dialog.Content ref={focus.ref} className="palette" aria-describedby={undefined} onKeyDown={onKey} onCloseAutoFocus={focus.onCloseAutoFocus}>
          <Dialog.Title className="sr-only">Search and commands</Dialog.Title>
          <div className="palette-box">
            <Search size={18} />
            <input
              className="palette-input"
              autoFocus
              autoComplete="off"
              placeholder="Search products, generics, customers, bills or type a command"
              value={text}
              onChange={(e) => {
                setText(e.target.value);
                setSel(0);
              }}
            />
            <Kbd>Esc</Kbd>
          </div>
          <div className="palette-list" role="listbox">
            {groups.length === 0 ? (
              stillSearching ? (
                <div className="palette-searching muted">Searching…</div>
              ) : (
                <EmptyState
                  icon={<SearchX size={28} />}
                  title={`No matches for “${text}”`}
                  text="Try a generic name (for example “omeprazole”), a phone number or a bill number."
                />
              )
            ) : (
              groups.map((g) => (
                <div key={g.heading} className="palette-group">
                  <div className="palette-heading">{g.heading}</div>
                  {g.items.map((item) => {
                    const i = index++;
                    return (
                      <div
                        key={item.key}
                        role="option"
                        aria-selected={i === current}
                        className={"palette-item" + (i === current ? " on" : "")}
                        onMouseMove={() => i !== current && setSel(i)}
                        onClick={() => runItem(item)}
                      >
                        <span className="palette-icon">{item.icon}</span>
                        <span className="palette-texts">
                          <span className="palette-title">{item.title}</span>
                          {item.sub && <span className="palette-sub">{item.sub}</span>}
                        </span>
                        {item.hint && <Kbd>{item.hint}</Kbd>}
                      </div>
                    );
                  })}
                </div>
              ))
            )}
          </div>
          <div className="palette-foot">
            <span>
              <Kbd>↑</Kbd>
              <Kbd>↓</Kbd> move
            </span>
            <span>
              <Kbd>Enter</Kbd> open
            </span>
            <span className="grow" />
            <span>Searches brand, generic, barcode, phone and bill numbers</span>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
