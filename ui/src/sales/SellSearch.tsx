// The sell screen's search-or-scan box and its result list.
import { memo, useEffect, useRef, type KeyboardEvent, type RefObject } from "react";
import { ScanBarcode, Search, SearchX } from "lucide-react";
import { ExpiryBadge, ProductBadges, defaultUnitOf, formatStock, productLabel } from "../products";
import type { Product } from "../products";
import { formatMoney } from "../shared/format";
import { Kbd } from "../shared/widgets";
import { firstExpiryBatch } from "../shared/cart/batches";
import type { CartCustomer } from "../shared/cart/types";

export interface SellResults {
  /** Search hits, then same-generic alternatives. */
  rows: Product[];
  /** Index of the first alternative, or -1. */
  altStart: number;
  waiting: boolean;
}

/** Search hits with the alternatives of the first product that has nothing to sell appended, leaving out repeats. */
export function mergeResults(hits: Product[], alternatives: Product[]): { rows: Product[]; altStart: number } {
  const seen = new Set(hits.map((p) => p.id));
  const extra = alternatives.filter((p) => !seen.has(p.id));
  return { rows: [...hits, ...extra], altStart: extra.length > 0 ? hits.length : -1 };
}

/** The price a result shows: the default unit's, wholesale for a wholesale customer when it has one. */
export function resultPrice(p: Product, customer: CartCustomer | null): number {
  const u = defaultUnitOf(p);
  if (!u) return 0;
  if (customer?.priceTier === "wholesale" && (u.wholesalePrice ?? 0) > 0) return u.wholesalePrice!;
  return u.price;
}

export function SellSearch({
  inputRef,
  text,
  onText,
  onKeyDown,
  results,
  cursor,
  onPick,
  placeholder,
  customer,
  canEditProducts,
}: {
  inputRef: RefObject<HTMLInputElement | null>;
  text: string;
  onText: (t: string) => void;
  onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => void;
  results: SellResults;
  cursor: number;
  onPick: (p: Product) => void;
  placeholder: string;
  customer: CartCustomer | null;
  canEditProducts: boolean;
}) {
  const listRef = useRef<HTMLDivElement>(null);
  // Whether the list is scrolled away from its top, as its scroll events tell.
  const scrolled = useRef(false);
  const open = text.trim() !== "";

  // The highlighted row is kept in view. The first row of a list at its top
  // is in view already, so fresh results with the first row highlighted ask
  // for no scroll and no layout before they are drawn.
  useEffect(() => {
    if (!open) scrolled.current = false;
    if (cursor === 0 && !scrolled.current) return;
    listRef.current?.querySelector(".sr-row.on")?.scrollIntoView?.({ block: "nearest" });
  }, [open, cursor, results.rows]);

  return (
    <div className="sell-search">
      <div className="sell-search-box">
        <Search size={18} aria-hidden className="sell-search-icon" />
        <input
          ref={inputRef}
          className="input sell-search-input"
          autoComplete="off"
          spellCheck={false}
          aria-label="Search product"
          placeholder={placeholder}
          value={text}
          role="combobox"
          aria-expanded={open}
          aria-controls="sell-results"
          onChange={(e) => onText(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <span className="sell-scanner muted small">
          <span className="sell-scanner-text">
            <ScanBarcode size={14} aria-hidden /> Scanner ready
          </span>
          <Kbd>F2</Kbd>
        </span>
      </div>
      {open && (
        <div className="sell-results" id="sell-results" ref={listRef}>
          <div className="sr-head">
            <span>Product</span>
            <span>In stock</span>
            <span>First expiry</span>
            <span className="num">Price</span>
          </div>
          <div
            className="sr-body"
            role="listbox"
            aria-label="Products found"
            onScroll={(e) => {
              scrolled.current = e.currentTarget.scrollTop > 0;
            }}
          >
            {results.rows.length === 0 ? (
              results.waiting ? (
                <div className="sr-note muted">Searching…</div>
              ) : (
                <div className="sr-empty">
                  <SearchX size={22} aria-hidden />
                  <strong>Nothing matches “{text.trim()}”</strong>
                  <span className="muted">
                    Search by brand, generic/salt, manufacturer or barcode.{canEditProducts ? " New products are added from Inventory." : ""}
                  </span>
                </div>
              )
            ) : (
              results.rows.map((p, i) => (
                <ResultRow
                  key={p.id}
                  product={p}
                  on={i === cursor}
                  divider={i === results.altStart}
                  customer={customer}
                  onPick={onPick}
                />
              ))
            )}
          </div>
          <div className="sr-foot muted small">
            <span>
              <Kbd>↑ ↓</Kbd> choose
            </span>
            <span>
              <Kbd>Enter</Kbd> add
            </span>
            <span>
              <Kbd>Esc</Kbd> close
            </span>
            <span className="grow" />
            <span className="hide-860">The batch that expires first is sold first</span>
          </div>
        </div>
      )}
    </div>
  );
}

const ResultRow = memo(function ResultRow({
  product: p,
  on,
  divider,
  customer,
  onPick,
}: {
  product: Product;
  on: boolean;
  divider: boolean;
  customer: CartCustomer | null;
  onPick: (p: Product) => void;
}) {
  const unit = defaultUnitOf(p);
  const low = p.sellable > 0 && p.sellable < (p.minStock ?? 0);
  const second = [p.generic, p.manufacturer, p.rack ? `Rack ${p.rack}` : null].filter(Boolean).join(" · ");
  return (
    <>
      {divider && <div className="sr-divider">Same generic in stock</div>}
      <div
        role="option"
        aria-selected={on}
        className={"sr-row" + (on ? " on" : "") + (p.sellable > 0 ? "" : " dim")}
        onMouseDown={(e) => {
          e.preventDefault();
          onPick(p);
        }}
      >
        <div className="sr-product">
          <div className="row sr-title">
            <strong>{productLabel(p)}</strong>
            {p.dosageForm && <span className="muted small">{p.dosageForm}</span>}
            <ProductBadges product={p} />
          </div>
          {second && <div className="muted small sr-sub">{second}</div>}
        </div>
        <div className={"sr-stock" + (low ? " low" : "")}>{p.sellable > 0 ? formatStock(p, p.sellable) : "Out of stock"}</div>
        <div>
          <ExpiryBadge date={firstExpiryBatch(p)?.expDate} />
        </div>
        <div className="num sr-price">
          <strong>{formatMoney(resultPrice(p, customer))}</strong>
          {unit && <div className="muted small">per {unit.name.toLowerCase()}</div>}
        </div>
      </div>
    </>
  );
});
