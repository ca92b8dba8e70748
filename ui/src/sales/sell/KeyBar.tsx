// The till's key bar: each function key as a button.
import { Kbd } from "../../shared/widgets";
import type { SellFkey } from "../keymap";

export function KeyBar({ onKey, onNewSale, onClear, onCommands }: { onKey: (a: SellFkey) => void; onNewSale: () => void; onClear: () => void; onCommands: () => void }) {
  return (
    <div className="keybar" role="toolbar" aria-label="Keys">
      <KeyButton k="F1" label="New sale" onClick={onNewSale} />
      <KeyButton k="F2" label="Search" onClick={() => onKey("search")} />
      <KeyButton k="F3" label="Customer" onClick={() => onKey("customer")} />
      <KeyButton k="F4" label="Hold" onClick={() => onKey("hold")} />
      <KeyButton k="F5" label="Pay" onClick={() => onKey("pay")} />
      <KeyButton k="F6" label="Discount" onClick={() => onKey("discount")} />
      <KeyButton k="F7" label="Return" onClick={() => onKey("return")} />
      <KeyButton k="F8" label="Reprint" onClick={() => onKey("reprint")} />
      <KeyButton k="Esc" label="Clear" onClick={onClear} />
      <KeyButton k="Ctrl K" label="Commands" onClick={onCommands} />
    </div>
  );
}

function KeyButton({ k, label, onClick }: { k: string; label: string; onClick: () => void }) {
  return (
    <button type="button" className="keybar-btn" onClick={onClick}>
      <Kbd>{k}</Kbd>
      <span>{label}</span>
    </button>
  );
}
