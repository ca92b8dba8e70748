// The head of a supplier bill: supplier, invoice number and date, payment.
import type { RefObject } from "react";
import { plural } from "../../shared/format";
import { go } from "../../shared/store";
import { Field, Input } from "../../shared/widgets";
import type { BillHead } from "../receive";
import type { Supplier } from "../types";

export function BillHeadPanel({
  head,
  setHead,
  suppliers,
  supplier,
  isOrder,
  tried,
  startAtInvoice,
  headRef,
}: {
  head: BillHead;
  setHead: (h: BillHead) => void;
  suppliers: Supplier[] | undefined;
  supplier: Supplier | null;
  isOrder: boolean;
  tried: boolean;
  startAtInvoice: boolean;
  headRef: RefObject<HTMLDivElement | null>;
}) {
  return (
    <div className="panel receive-head" ref={headRef}>
      <Field label="Supplier" error={tried && !head.supplierId ? "Choose the supplier." : undefined}>
        {(fid) => (
          <select
            id={fid}
            className="input select"
            disabled={isOrder}
            value={head.supplierId}
            aria-invalid={(tried && !head.supplierId) || undefined}
            onChange={(e) => setHead({ ...head, supplierId: e.target.value })}
          >
            <option value="">Choose supplier…</option>
            {(suppliers ?? []).map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
          </select>
        )}
      </Field>
      <Field label="Supplier invoice no." error={tried && head.invoiceNo.trim() === "" ? "Enter the number from the supplier's bill." : undefined}>
        {(fid) => (
          <Input
            id={fid}
            className="mono"
            data-enter=""
            autoFocus={startAtInvoice}
            invalid={tried && head.invoiceNo.trim() === ""}
            value={head.invoiceNo}
            onChange={(e) => setHead({ ...head, invoiceNo: e.target.value })}
          />
        )}
      </Field>
      <Field label="Invoice date">
        {(fid) => <Input id={fid} type="date" value={head.invoiceDate} onChange={(e) => setHead({ ...head, invoiceDate: e.target.value })} />}
      </Field>
      <Field
        label="Payment"
        hint={supplier ? (supplier.termsDays !== 0 ? `Supplier terms: ${plural(supplier.termsDays, "day")}` : "Supplier terms: pay on delivery") : undefined}
      >
        {(fid) => (
          <select id={fid} className="input select" value={head.payment} onChange={(e) => setHead({ ...head, payment: e.target.value as BillHead["payment"] })}>
            <option value="">On credit (added to supplier balance)</option>
            <option value="cash">Paid now from the cash drawer</option>
            <option value="bank">Paid now by bank transfer</option>
          </select>
        )}
      </Field>
      {suppliers && suppliers.length === 0 && (
        <p className="muted span2">
          No suppliers yet.{" "}
          <button type="button" className="link-btn strong" onClick={() => go("suppliers", { new: "1" })}>
            Add a supplier
          </button>{" "}
          first.
        </p>
      )}
    </div>
  );
}
