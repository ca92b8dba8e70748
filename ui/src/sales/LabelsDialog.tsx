// Chooses products, price units and copies, and prints their label sheets.
import { Printer, Trash2 } from "lucide-react";
import { useState } from "react";
import { formatMoney } from "../shared/format";
import { Button, Callout } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { useSettingsMap } from "./sellQueries";
import { defaultUnitOf, productLabel } from "../products";
import { ProductPicker } from "../products";
import type { Product } from "../products";
import { LabelSheets } from "./LabelSheets";
import { labelCountText, labelItem } from "./labels";
import { PrintPortal } from "./PrintPortal";
import "./sales.css";

interface Row {
  product: Product;
  unit: string;
  copies: string;
}

const startRow = (p: Product): Row => ({ product: p, unit: defaultUnitOf(p)?.name ?? "", copies: "1" });

export function LabelsDialog({ open, onClose, products }: { open: boolean; onClose: () => void; products: Product[] }) {
  const [rows, setRows] = useState<Row[]>(() => products.map(startRow));
  const [printing, setPrinting] = useState(false);
  const settings = useSettingsMap();
  const items = rows.map((r) => labelItem(r.product, r.product.units.find((u) => u.name === r.unit), r.copies));
  const total = items.reduce((a, it) => a + it.copies, 0);
  const patch = (i: number, p: Partial<Row>) => setRows((cur) => cur.map((r, j) => (j === i ? { ...r, ...p } : r)));

  return (
    <>
      <Modal
        open={open && !printing}
        onClose={onClose}
        wide
        title="Print labels"
        sub="Price and barcode stickers on an A4 sheet of 24 labels (3 across, 8 down)."
        footer={
          <>
            {total > 0 && <span className="muted small">{labelCountText(total)}</span>}
            <span className="grow" />
            <Button onClick={onClose}>Close</Button>
            <Button variant="primary" disabled={total === 0} onClick={() => setPrinting(true)}>
              <Printer size={16} aria-hidden /> Print
            </Button>
          </>
        }
      >
        <div className="stack">
          <ProductPicker
            placeholder="Add a product by name, generic or barcode"
            onPick={(p) => setRows((cur) => (cur.some((r) => r.product.id === p.id) ? cur : [...cur, startRow(p)]))}
          />
          {rows.length === 0 ? (
            <Callout>Add the products to label. Products without a barcode get their SKU printed as a barcode, so the counter can still scan them.</Callout>
          ) : (
            <table className="table label-rows">
              <thead>
                <tr>
                  <th>Product</th>
                  <th>Price on label</th>
                  <th className="num">Labels</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {rows.map((r, i) => (
                  <tr key={r.product.id}>
                    <td>{productLabel(r.product)}</td>
                    <td>
                      <select className="input select" aria-label={`Price on label for ${productLabel(r.product)}`} value={r.unit} onChange={(e) => patch(i, { unit: e.target.value })}>
                        {r.product.units.map((u) => (
                          <option key={u.id} value={u.name}>
                            {formatMoney(u.price)} per {u.name.toLowerCase()}
                          </option>
                        ))}
                      </select>
                    </td>
                    <td className="num">
                      <input
                        className="input num"
                        inputMode="numeric"
                        aria-label={`Labels of ${productLabel(r.product)}`}
                        value={r.copies}
                        onChange={(e) => patch(i, { copies: e.target.value.replace(/\D/g, "") })}
                      />
                    </td>
                    <td>
                      <Button variant="ghost" size="sm" onClick={() => setRows((cur) => cur.filter((_, j) => j !== i))}>
                        <Trash2 size={14} aria-hidden /> Remove
                      </Button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      </Modal>
      {open && printing && (
        <PrintPortal labels onDone={() => setPrinting(false)}>
          <LabelSheets items={items} shopName={settings.data?.["business.name"] ?? ""} />
        </PrintPortal>
      )}
    </>
  );
}
