// Search-or-scan box other screens embed to choose a product.
import { useState, type KeyboardEvent } from "react";
import { CirclePlus, Search } from "lucide-react";
import { useDebounced } from "../shared/hooks";
import { ProductBadges, formatStock, productLabel } from "./display";
import { productForEnter } from "./picker";
import { PICKER_LIMIT, productApi, usePickerSearch } from "./queries";
import type { Product } from "./types";

export function pickerSubline(p: Product): string {
  const stock = p.sellable > 0 ? formatStock(p, p.sellable) + " in stock" : "Out of stock";
  return [p.generic, p.manufacturer, stock].filter(Boolean).join(" · ");
}

export function ProductPicker({
  onPick,
  placeholder = "Add product by name, generic or barcode",
  id,
  autoFocus,
}: {
  onPick: (p: Product) => void;
  placeholder?: string;
  id?: string;
  autoFocus?: boolean;
}) {
  const [text, setText] = useState("");
  const [highlight, setHighlight] = useState(0);
  const q = useDebounced(text.trim(), 120);
  const search = usePickerSearch(q);
  // Results of an earlier text are never offered for the text now typed.
  const current = q !== "" && q === text.trim();
  const results = current ? (search.data ?? []) : [];

  const pick = (p: Product) => {
    onPick(p);
    setText("");
    setHighlight(0);
  };

  const onKeyDown = async (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setHighlight((h) => Math.min(h + 1, Math.max(results.length - 1, 0)));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (e.key === "Escape") {
      setText("");
      setHighlight(0);
    } else if (e.key === "Enter") {
      e.preventDefault();
      const typed = text.trim();
      if (typed === "") return;
      let offered = results;
      if (!current) {
        try {
          offered = await productApi.search(typed, PICKER_LIMIT);
        } catch {
          offered = [];
        }
      }
      const p = await productForEnter(typed, offered, current ? highlight : 0, productApi.barcode);
      if (p) pick(p);
    }
  };

  const showList = current;
  return (
    <div className="picker">
      <div className="search-input picker-input">
        <Search size={16} aria-hidden />
        <input
          id={id}
          className="input"
          autoComplete="off"
          autoFocus={autoFocus}
          placeholder={placeholder}
          value={text}
          role="combobox"
          aria-expanded={showList && results.length > 0}
          aria-label={placeholder}
          onChange={(e) => {
            setText(e.target.value);
            setHighlight(0);
          }}
          onKeyDown={onKeyDown}
        />
      </div>
      {showList && results.length > 0 && (
        <ul className="picker-list" role="listbox">
          {results.map((p, i) => (
            <li
              key={p.id}
              role="option"
              aria-selected={i === highlight}
              className={"picker-item" + (i === highlight ? " on" : "")}
              onMouseDown={(e) => {
                e.preventDefault();
                pick(p);
              }}
            >
              <CirclePlus size={16} aria-hidden className="picker-icon" />
              <div className="picker-texts">
                <div className="row">
                  <strong>{productLabel(p)}</strong>
                  {p.dosageForm && <span className="muted">{p.dosageForm}</span>}
                  <ProductBadges product={p} />
                </div>
                <div className="muted small">{pickerSubline(p)}</div>
              </div>
            </li>
          ))}
        </ul>
      )}
      {showList && search.isSuccess && !search.isFetching && results.length === 0 && (
        <div className="picker-list picker-none">No product matches “{q}”. Add it from Inventory first.</div>
      )}
    </div>
  );
}
