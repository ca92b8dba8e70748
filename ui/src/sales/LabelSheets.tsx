// A4 sheets of 24 price and barcode labels (3 across, 8 down).
import { formatMoney } from "../shared/format";
import { Code128Barcode } from "./Code128Barcode";
import { labelSheets, type LabelItem } from "./labels";

export function LabelSheets({ items, shopName }: { items: LabelItem[]; shopName: string }) {
  const sheets = labelSheets(items);
  return (
    <>
      {sheets.map((sheet, s) => (
        <div key={s} className={"label-sheet" + (s < sheets.length - 1 ? " break" : "")}>
          {sheet.map((it, i) => (
            <div key={i} className="label">
              <div className="label-shop">{shopName}</div>
              <div className="label-name">{it.name}</div>
              <div className="label-price">
                {formatMoney(it.price)} <span className="label-unit">/ {it.unit.toLowerCase()}</span>
              </div>
              <Code128Barcode text={it.code} height={34} />
              <div className="label-code">{it.code}</div>
            </div>
          ))}
        </div>
      ))}
    </>
  );
}
