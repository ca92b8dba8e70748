// What the till shows while the cart is empty: quick picks, held sales and refills due.
import { ShoppingBasket } from "lucide-react";
import { defaultUnitOf, productLabel } from "../../products";
import { productApi } from "../../products";
import type { Product } from "../../products";
import { showError } from "../../shared/errors";
import { formatMoney, formatTime, plural } from "../../shared/format";
import { Button, EmptyState } from "../../shared/widgets";
import { dispensePrescription } from "../../rx";
import type { HeldSale, RxEntry } from "../sellTypes";

export function EmptyCart({
  quick,
  held,
  refills,
  onAdd,
  onResume,
}: {
  quick: Product[];
  held: HeldSale[];
  refills: RxEntry[];
  onAdd: (p: Product) => void;
  onResume: (h: HeldSale) => void;
}) {
  return (
    <div className="cart-empty">
      <EmptyState
        icon={<ShoppingBasket size={30} />}
        title="Ready for the next customer"
        text="Scan a barcode, or type a brand, generic or salt name. Press F3 to attach a customer."
      />
      {quick.length > 0 && (
        <div className="panel quick">
          <div className="row-between">
            <h2>Quick picks</h2>
            <span className="muted small">Most sold in the last 30 days</span>
          </div>
          <div className="quick-grid">
            {quick.map((p) => {
              const u = defaultUnitOf(p);
              return (
                <button
                  key={p.id}
                  type="button"
                  className="quick-pick"
                  onClick={async () => {
                    try {
                      onAdd((await productApi.product(p.id)).product);
                    } catch (e) {
                      showError(e);
                    }
                  }}
                >
                  <strong>{productLabel(p)}</strong>
                  <span className="muted small">
                    {u?.name ?? p.baseUnit} · {formatMoney(u?.price ?? 0)}
                  </span>
                </button>
              );
            })}
          </div>
        </div>
      )}
      <div className="empty-panels">
        <div className="panel">
          <div className="row-between">
            <h2>Held sales</h2>
            <span className="badge">{held.length}</span>
          </div>
          {held.length === 0 ? (
            <p className="muted small">No held sales. Press F4 to park a sale while a customer fetches something.</p>
          ) : (
            <ul className="plain-list">
              {held.map((h) => (
                <li key={h.id} className="row">
                  <span className="grow">
                    <strong>{h.label}</strong>
                    <span className="muted small">
                      {" "}
                      Held at {formatTime(h.createdAt)} · {plural(h.payload?.lines?.length ?? 0, "item")}
                    </span>
                  </span>
                  <Button size="sm" onClick={() => onResume(h)}>
                    Resume
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </div>
        <div className="panel">
          <h2>Refills due</h2>
          {refills.length === 0 ? (
            <p className="muted small">No prescription refills are due.</p>
          ) : (
            <ul className="plain-list">
              {refills.map((r) => (
                <li key={r.id} className="row">
                  <span className="grow">
                    <strong>{r.customerName}</strong>
                    <span className="muted small"> {r.lines.map((l) => l.name).join(", ")}</span>
                  </span>
                  <Button size="sm" onClick={() => void dispensePrescription(r.id)}>
                    Load
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </div>
      </div>
    </div>
  );
}
