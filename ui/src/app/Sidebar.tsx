import {
  CalendarClock,
  ChartBar,
  Factory,
  FileText,
  House,
  Package,
  Receipt,
  Settings,
  ShieldExclamationPoint,
  ShoppingCart,
  Truck,
  Users,
  UsersRound,
  Wallet,
} from "lucide-react";
import type { ComponentType } from "react";
import { hasPermission, useAppStore, type Params, type Route } from "../shared/store";
import type { Session } from "../shared/types";
import { Kbd } from "../shared/widgets";
import { pillFor, useDashboard, type Pill } from "../reports";

export interface NavEntry {
  label: string;
  route: string;
  params?: Params;
  icon: ComponentType<{ size?: number }>;
  /** Any of these permissions shows the entry; none listed means always. */
  any?: string[];
  alsoOn?: string[];
}

export interface NavGroup {
  heading: string | null;
  tag?: string;
  pharmacyOnly?: boolean;
  entries: NavEntry[];
}

const STOCK_KEYS = ["edit_products", "receive_purchases", "adjust_stock"];

export const NAV: NavGroup[] = [
  {
    heading: null,
    entries: [
      { label: "Home", route: "home", icon: House, any: ["reports"] },
      { label: "Sales history", route: "sales", icon: Receipt, any: ["sell", "reports"] },
    ],
  },
  {
    heading: "Stock",
    entries: [
      { label: "Inventory", route: "inventory", icon: Package, any: STOCK_KEYS, alsoOn: ["product", "product-edit", "adjustments", "transfers"] },
      { label: "Expiry & batches", route: "expiry", icon: CalendarClock, any: STOCK_KEYS },
      { label: "Purchases", route: "purchases", icon: Truck, any: ["receive_purchases", "suppliers"], alsoOn: ["receive", "order", "reorder"] },
      { label: "Suppliers", route: "suppliers", icon: Factory, any: ["suppliers", "receive_purchases"] },
    ],
  },
  {
    heading: "Pharmacy",
    tag: "Module",
    pharmacyOnly: true,
    entries: [
      { label: "Prescriptions", route: "rx", icon: FileText, any: ["sell"], alsoOn: ["rx-edit"] },
      { label: "Controlled register", route: "reports", params: { report: "controlled" }, icon: ShieldExclamationPoint, any: ["reports", "approve_controlled"] },
    ],
  },
  {
    heading: "People & money",
    entries: [
      { label: "Customers", route: "customers", icon: Users, any: ["sell", "customers"], alsoOn: ["customer"] },
      { label: "Expenses", route: "expenses", icon: Wallet, any: ["expenses"] },
      { label: "Reports", route: "reports", icon: ChartBar, any: ["reports"] },
    ],
  },
];

export const FOOTER: NavEntry[] = [
  { label: "Team & access", route: "team", icon: UsersRound, any: ["manage_team", "audit_log"] },
  { label: "Settings", route: "settings", icon: Settings },
];

export function entryShown(e: NavEntry, session: Session | null): boolean {
  return !e.any || e.any.some((k) => hasPermission(k, session));
}

/** Groups and entries this person sees, in order; empty groups drop out. */
export function visibleNav(session: Session | null, vertical: string | null | undefined): NavGroup[] {
  const pharmacy = (vertical ?? "pharmacy") === "pharmacy";
  return NAV.filter((g) => !g.pharmacyOnly || pharmacy)
    .map((g) => ({ ...g, entries: g.entries.filter((e) => entryShown(e, session)) }))
    .filter((g) => g.entries.length > 0);
}

export function isHighlighted(e: NavEntry, route: Route): boolean {
  if (e.params?.report) return route.name === "reports" && route.params.report === e.params.report;
  if (e.route === "reports") return route.name === "reports" && route.params.report !== "controlled";
  return route.name === e.route || (e.alsoOn ?? []).includes(route.name);
}

function Entry({ e, route, pill }: { e: NavEntry; route: Route; pill?: Pill }) {
  const Icon = e.icon;
  const on = isHighlighted(e, route);
  return (
    <button
      type="button"
      className={"nav-entry" + (on ? " on" : "")}
      aria-current={on ? "page" : undefined}
      title={e.label}
      onClick={() => useAppStore.getState().go(e.route, e.params ?? {})}
    >
      <Icon size={18} />
      <span className="nav-label">{e.label}</span>
      {pill && (
        <span className={`nav-pill pill-${pill.kind}`} aria-hidden>
          {pill.count}
        </span>
      )}
    </button>
  );
}

export function Sidebar() {
  const session = useAppStore((s) => s.session);
  const status = useAppStore((s) => s.status);
  const route = useAppStore((s) => s.route);
  const groups = visibleNav(session, status?.vertical);
  const footer = FOOTER.filter((e) => entryShown(e, session));
  const dq = useDashboard();
  const dashboard = dq.isError ? undefined : dq.data;
  return (
    <nav className="sidebar" aria-label="Screens">
      {hasPermission("sell", session) && (
        <button
          type="button"
          className={"sell-btn" + (route.name === "pos" ? " on" : "")}
          title="Sell (F1)"
          onClick={() => useAppStore.getState().go("pos")}
        >
          <ShoppingCart size={18} />
          <span className="nav-label">Sell</span>
          <Kbd>F1</Kbd>
        </button>
      )}
      {groups.map((g, i) => (
        <div className="nav-group" key={g.heading ?? `g${i}`}>
          {g.heading && (
            <div className="nav-heading">
              <span className="nav-heading-text">{g.heading}</span>
              {g.tag && <span className="nav-tag">{g.tag}</span>}
            </div>
          )}
          {g.entries.map((e) => (
            <Entry key={e.label} e={e} route={route} pill={e.params ? null : pillFor(e.route, dashboard)} />
          ))}
        </div>
      ))}
      <div className="nav-spacer" />
      <div className="divider" />
      {footer.map((e) => (
        <Entry key={e.label} e={e} route={route} />
      ))}
    </nav>
  );
}
