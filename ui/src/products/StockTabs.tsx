// The sub-tabs at the top of the stock screens.
import { ArrowLeftRight, CalendarClock, Package, SlidersHorizontal } from "lucide-react";
import { go } from "../shared/store";

const TABS = [
  ["inventory", "Products", Package],
  ["expiry", "Batches & expiry", CalendarClock],
  ["adjustments", "Stock adjustments", SlidersHorizontal],
  ["transfers", "Transfers", ArrowLeftRight],
] as const;

export function StockTabs({ current }: { current: string }) {
  return (
    <nav className="stock-tabs" aria-label="Stock">
      {TABS.map(([route, label, Icon]) => (
        <button
          key={route}
          type="button"
          className={"stock-tab" + (route === current ? " on" : "")}
          aria-current={route === current ? "page" : undefined}
          onClick={() => go(route)}
        >
          <Icon size={15} aria-hidden />
          {label}
        </button>
      ))}
    </nav>
  );
}
