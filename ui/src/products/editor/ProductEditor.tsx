// Adding a product, changing one, or adding further sizes and colours of one.
import { Fragment, useEffect, useRef, useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { Barcode, ChevronRight, Plus, X } from "lucide-react";
import { errorText, showError } from "../../shared/errors";
import { localDate, pluralWord } from "../../shared/format";
import { useDebounced, useWindowWidth } from "../../shared/hooks";
import { invalidateAll } from "../../shared/queryClient";
import { go, showToast, useAppStore } from "../../shared/store";
import { Badge, Button, Callout, Field, Input, Kbd, LoadError, Skeleton, Toggle } from "../../shared/widgets";
import { productApi, productKeys, useCategories, useProduct } from "../queries";
import {
  DOSAGE_FORMS, baseLabel, batchProblem, batchRow, combinationHint, combinations, defaultUnitRow, formFromProduct, lacksPrice,
  newForm, readyLine, rowMargin, stillNeeded, unitProblem, unitRow, unitsBadge, variantForm, weighedUnits, type BatchRow, type EditorForm, type UnitRow,
} from "./form";
import { saveForm } from "./save";
import "../products.css";
import { supplierKeys } from "../../shared/supplier";

const digits = (t: string) => t.replace(/\D/g, "");
const decimal = (t: string) => t.replace(/[^0-9.]/g, "");

export function isPharmacy(vertical: string | null | undefined): boolean {
  return !vertical || vertical === "pharmacy";
}

export function ProductEditor({ id, variantFrom }: { id?: string; variantFrom?: string }) {
  const source = id ?? variantFrom;
  const loaded = useProduct(source);
  if (source && loaded.isError && !loaded.data) {
    return (
      <div className="page editor">
        <LoadError error={loaded.error} />
      </div>
    );
  }
  if (source && !loaded.data) {
    return (
      <div className="page editor">
        <div className="panel">
          <Skeleton rows={10} />
        </div>
      </div>
    );
  }
  const p = loaded.data?.product;
  return (
    <EditorBody
      key={source ?? "new"}
      id={id ?? null}
      start={p ? (id ? formFromProduct(p) : variantForm(p)) : null}
      avgCost={id && p ? (p.avgCost ?? 0) : 0}
      title={id && p ? [p.name, p.strength].filter(Boolean).join(" ") : null}
    />
  );
}

function EditorBody({ id, start, avgCost, title }: { id: string | null; start: EditorForm | null; avgCost: number; title: string | null }) {
  const vertical = useAppStore((s) => s.status?.vertical);
  const pharmacy = isPharmacy(vertical);
  const [f, setF] = useState<EditorForm>(() => start ?? newForm(pharmacy));
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const top = useRef<HTMLDivElement>(null);
  const isNew = id === null;
  const isVariant = isNew && f.variantOf !== null;
  const today = localDate();

  const suppliers = useQuery({ queryKey: supplierKeys.all, queryFn: productApi.suppliers, retry: false });
  const categories = useCategories();
  const genericQ = useDebounced(f.generic, 150);
  const generics = useQuery({
    queryKey: productKeys.generics(genericQ),
    queryFn: () => productApi.generics(genericQ),
    enabled: pharmacy && genericQ.length >= 2,
  });

  const set = <K extends keyof EditorForm>(k: K, v: EditorForm[K]) => setF((old) => ({ ...old, [k]: v }));
  const setUnit = (key: number, patch: Partial<UnitRow>) => setF((old) => ({ ...old, units: old.units.map((u) => (u.key === key ? { ...u, ...patch } : u)) }));
  const setBatch = (key: number, patch: Partial<BatchRow>) => setF((old) => ({ ...old, batches: old.batches.map((b) => (b.key === key ? { ...b, ...patch } : b)) }));

  const needed = stillNeeded(f, pharmacy, today);
  const unitMsg = unitProblem(f);
  const base = baseLabel(f);
  const baseLower = base.toLowerCase();
  const defRow = defaultUnitRow(f);
  const sets = isNew && !isVariant && !pharmacy ? combinations(f.sizes, f.colours) : [];
  const showMargin = avgCost !== 0;
  // At 860 px and less the pack barcode leaves its column for a row under its unit.
  const barcodeBelow = useWindowWidth() <= 860;
  const unitColumns = 6 + (barcodeBelow ? 0 : 1) + (showMargin ? 1 : 0);

  const saveRef = useRef<(another: boolean) => void>(() => {});
  saveRef.current = async (another: boolean) => {
    if (busy) return;
    setTried(true);
    if (needed.length) {
      showToast(`Still needed: ${needed.join(", ")}.`, "err");
      return;
    }
    setBusy(true);
    setRefusal(null);
    const name = f.name;
    try {
      const out = await saveForm(f, pharmacy, id, (input) => productApi.save(input));
      if (out.failure) {
        const { error, saved, unsaved } = out.failure;
        void invalidateAll();
        setRefusal(`${errorText(error)} Saved: ${saved.join(", ")}. Not saved: ${unsaved.join(", ")}.`);
        showError(error);
        showToast(`${saved.length} of ${saved.length + unsaved.length} sizes/colours of ${name} were saved. Not saved: ${unsaved.join(", ")}.`, "warn");
        return;
      }
      if (out.ids.length > 1) showToast(`${out.ids.length} sizes/colours of ${name} added. Give each its own barcode from its product page.`);
      void invalidateAll();
      if (another) {
        showToast(`${name} saved. Ready for the next one.`);
        setF(newForm(pharmacy));
        setTried(false);
        top.current?.scrollIntoView?.({ block: "start" });
      } else {
        showToast(isNew ? `${name} added.` : "Changes saved. Price changes are recorded in the audit log.");
        go("product", { id: out.ids[0] });
      }
    } catch (e) {
      setRefusal(errorText(e));
      showError(e);
    } finally {
      setBusy(false);
    }
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && (e.key === "s" || e.key === "S")) {
        e.preventDefault();
        saveRef.current(false);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const weight = (on: boolean) => setF((old) => (on ? { ...old, soldByWeight: true, ...weighedUnits(old) } : { ...old, soldByWeight: false }));

  return (
    <div className="page editor" ref={top}>
      <nav className="crumbs">
        <button type="button" className="link-btn" onClick={() => go("inventory")}>
          Inventory
        </button>
        <ChevronRight size={14} aria-hidden />
        <span>{isNew ? "Add product" : `Edit ${f.name}`}</span>
      </nav>
      <header className="page-head">
        <h1>{isNew ? "Add product" : `Edit ${title}`}</h1>
        <p className="muted">Only the name{pharmacy ? ", generic" : ""} and a price are required. Everything else can be added later.</p>
      </header>

      <Panel title="Identity">
        <div className="form-grid">
          <Field label={pharmacy ? "Brand name" : "Product name"} error={tried && f.name.trim() === "" ? "Add the name." : undefined}>
            {(fid) => <Input id={fid} autoFocus invalid={tried && f.name.trim() === ""} placeholder={pharmacy ? "e.g. Panadol" : undefined} value={f.name} onChange={(e) => set("name", e.target.value)} />}
          </Field>
          {pharmacy && (
            <>
              <Field label="Strength">{(fid) => <Input id={fid} placeholder="e.g. 500mg" value={f.strength} onChange={(e) => set("strength", e.target.value)} />}</Field>
              <Field label="Dosage form">
                {(fid) => (
                  <select id={fid} className="input select" value={f.form} onChange={(e) => set("form", e.target.value)}>
                    {(DOSAGE_FORMS.includes(f.form) ? DOSAGE_FORMS : [f.form, ...DOSAGE_FORMS]).map((d) => (
                      <option key={d} value={d}>
                        {d}
                      </option>
                    ))}
                  </select>
                )}
              </Field>
              <Field
                label="Generic / salt"
                error={tried && f.generic.trim() === "" ? "Add the generic name." : undefined}
                hint="Used for substitutes and generic sales reports"
              >
                {(fid) => (
                  <>
                    <Input id={fid} invalid={tried && f.generic.trim() === ""} placeholder="e.g. Paracetamol" value={f.generic} onChange={(e) => set("generic", e.target.value)} />
                    {genericQ.length >= 2 && (
                      <div className="chips">
                        {(generics.data ?? [])
                          .filter((g) => g !== f.generic)
                          .map((g) => (
                            <button key={g} type="button" className="chip" onClick={() => set("generic", g)}>
                              {g}
                            </button>
                          ))}
                      </div>
                    )}
                  </>
                )}
              </Field>
            </>
          )}
          <Field label="Manufacturer / brand">{(fid) => <Input id={fid} value={f.manufacturer} onChange={(e) => set("manufacturer", e.target.value)} />}</Field>
          <Field label="Category">
            {(fid) => (
              <>
                <Input id={fid} list={fid + "-list"} placeholder="e.g. Analgesics" value={f.category} onChange={(e) => set("category", e.target.value)} />
                <datalist id={fid + "-list"}>
                  {(categories.data ?? []).map((c) => (
                    <option key={c} value={c} />
                  ))}
                </datalist>
              </>
            )}
          </Field>
          <Field label="Barcode" hint="Scan the box with the barcode scanner">
            {(fid) => (
              <div className="icon-input">
                <Barcode size={16} aria-hidden />
                <Input id={fid} className="mono" value={f.barcode} onChange={(e) => set("barcode", e.target.value.trim())} />
              </div>
            )}
          </Field>
          <Field label="SKU" hint="Created automatically when empty">
            {(fid) => <Input id={fid} className="mono" value={f.sku} onChange={(e) => set("sku", e.target.value)} />}
          </Field>
        </div>
      </Panel>

      <Panel title="Selling units & prices" badge={<Badge kind="accent">{unitsBadge(f)}</Badge>}>
        <div className="table-scroll">
          <table className="table units-table">
            <thead>
              <tr>
                <th>Unit name</th>
                <th>Contains</th>
                <th>Sale price</th>
                <th>Wholesale price</th>
                {!barcodeBelow && <th>Pack barcode</th>}
                {showMargin && <th>Margin</th>}
                <th>Default</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {f.units.map((u, i) => {
                const m = rowMargin(u, i, avgCost);
                const barcode = (
                  <Input aria-label="Pack barcode" className="mono" placeholder="Optional" value={u.barcode} onChange={(e) => setUnit(u.key, { barcode: e.target.value.trim() })} />
                );
                return (
                  <Fragment key={u.key}>
                    <tr className={barcodeBelow ? "has-more" : undefined}>
                      <td>
                        <Input aria-label="Unit name" placeholder={i === 0 ? "Tablet" : "Strip"} value={u.name} onChange={(e) => setUnit(u.key, { name: e.target.value })} />
                        {i === 0 && <div className="field-hint">Smallest unit · stock is counted in it</div>}
                      </td>
                      <td>
                        {i === 0 ? (
                          "1"
                        ) : (
                          <div className="row">
                            <Input aria-label="Contains" className="num narrow" inputMode="numeric" value={u.factor} onChange={(e) => setUnit(u.key, { factor: digits(e.target.value) })} />
                            <span className="muted">{pluralWord(baseLower)}</span>
                          </div>
                        )}
                      </td>
                      <td>
                        <Input
                          aria-label="Sale price"
                          className="num"
                          inputMode="decimal"
                          placeholder="Rs"
                          invalid={tried && lacksPrice(f)}
                          value={u.price}
                          onChange={(e) => setUnit(u.key, { price: decimal(e.target.value) })}
                        />
                      </td>
                      <td>
                        <Input aria-label="Wholesale price" className="num" inputMode="decimal" placeholder="Optional" value={u.wholesale} onChange={(e) => setUnit(u.key, { wholesale: decimal(e.target.value) })} />
                      </td>
                      {!barcodeBelow && <td>{barcode}</td>}
                      {showMargin && <td>{m === null ? "—" : <Badge kind={m < 10 ? "warn" : "ok"}>{m}%</Badge>}</td>}
                      <td>
                        <label className="radio">
                          <input type="radio" name="default-unit" checked={u.name === f.defaultUnit} onChange={() => set("defaultUnit", u.name)} />
                          <span className="sr-only">Sell by {u.name} by default</span>
                        </label>
                      </td>
                      <td>
                        {i > 0 && (
                          <Button variant="ghost" size="sm" icon aria-label="Remove unit" onClick={() => setF((old) => ({ ...old, units: old.units.filter((x) => x.key !== u.key) }))}>
                            <X size={14} />
                          </Button>
                        )}
                      </td>
                    </tr>
                    {barcodeBelow && (
                      <tr className="unit-more">
                        <td colSpan={unitColumns}>
                          <label className="unit-more-box">
                            <span className="muted small">Pack barcode</span>
                            {barcode}
                          </label>
                        </td>
                      </tr>
                    )}
                  </Fragment>
                );
              })}
            </tbody>
          </table>
        </div>
        <div className="row-between units-foot">
          <div className="stack tight">
            <Button size="sm" onClick={() => setF((old) => ({ ...old, units: [...old.units, unitRow(old.units.length === 1 ? "Strip" : "Box", "")] }))}>
              <Plus size={14} aria-hidden />
              Add pack size
            </Button>
            {unitMsg && <div className="field-error">{unitMsg}</div>}
          </div>
          <div className="row">
            <label htmlFor="max-discount">Max discount</label>
            <Input id="max-discount" aria-label="Maximum discount" className="num narrow" inputMode="decimal" value={f.maxDiscount} onChange={(e) => set("maxDiscount", decimal(e.target.value))} />
            <span>%</span>
          </div>
        </div>
      </Panel>

      {!pharmacy && (
        <Panel title="How it sells">
          <Switch label="Sold by weight" on={f.soldByWeight} onChange={weight}>
            Rice, sugar, vegetables, sweets… The price is per kg; the counter types the weight or scans the scale label.
          </Switch>
          <Switch label="Serial number / IMEI for each piece" on={f.trackSerial} onChange={(v) => set("trackSerial", v)}>
            Phones, appliances, electronics. The counter scans each serial at payment; it is printed on the bill and can be searched later.
          </Switch>
          {f.trackSerial && (
            <Field label="Warranty (months)" hint="Printed on the bill with the end date. Leave empty for none.">
              {(fid) => <Input id={fid} className="num narrow" inputMode="numeric" value={f.warrantyMonths} onChange={(e) => set("warrantyMonths", digits(e.target.value))} />}
            </Field>
          )}
          {isNew && !isVariant ? (
            <div className="form-grid">
              <Field label="Sizes" hint="Comma separated, e.g. S, M, L, XL. Each size is its own product with its own stock.">
                {(fid) => <Input id={fid} value={f.sizes} onChange={(e) => set("sizes", e.target.value)} />}
              </Field>
              <Field label="Colours" hint={sets.length > 1 ? combinationHint(sets) : "Comma separated, e.g. Black, Navy"}>
                {(fid) => <Input id={fid} value={f.colours} onChange={(e) => set("colours", e.target.value)} />}
              </Field>
            </div>
          ) : (
            (f.attrs.length > 0 || f.variantOf) && (
              <div className="form-grid">
                {f.attrs.map((a) => (
                  <Field key={a.key} label={a.name || "Detail"}>
                    {(fid) => (
                      <Input id={fid} value={a.value} onChange={(e) => setF((old) => ({ ...old, attrs: old.attrs.map((x) => (x.key === a.key ? { ...x, value: e.target.value } : x)) }))} />
                    )}
                  </Field>
                ))}
              </div>
            )
          )}
        </Panel>
      )}

      <Panel title="Stock rules">
        <div className="form-grid">
          <Field label={`Minimum stock (${pluralWord(baseLower)})`} hint="Below this it shows as low stock">
            {(fid) => <Input id={fid} className="num" inputMode="numeric" value={f.minStock} onChange={(e) => set("minStock", digits(e.target.value))} />}
          </Field>
          <Field label={`Reorder level (${pluralWord(baseLower)})`} hint="Order more when stock falls to this">
            {(fid) => <Input id={fid} className="num" inputMode="numeric" value={f.reorderLevel} onChange={(e) => set("reorderLevel", digits(e.target.value))} />}
          </Field>
          <Field label="Usual supplier">
            {(fid) => (
              <select id={fid} className="input select" value={f.supplierId} onChange={(e) => set("supplierId", e.target.value)}>
                <option value="">Not set</option>
                {(suppliers.data ?? []).map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.name}
                  </option>
                ))}
              </select>
            )}
          </Field>
          <Field label="Rack / shelf">{(fid) => <Input id={fid} placeholder="e.g. A-03" value={f.rack} onChange={(e) => set("rack", e.target.value)} />}</Field>
        </div>
        <Switch label="Track batches and expiry" on={f.trackExpiry} onChange={(v) => set("trackExpiry", v)}>
          Batch number and expiry date are entered when stock arrives, and the earliest expiry sells first.
        </Switch>
      </Panel>

      {pharmacy && (
        <Panel title="Compliance & storage">
          <Switch label="Prescription required" on={f.rx || f.controlled} onChange={(v) => set("rx", v)}>
            At payment the cashier attaches a prescription or confirms the paper one was seen.
          </Switch>
          <Switch label="Controlled medicine" on={f.controlled} onChange={(v) => set("controlled", v)}>
            Needs a pharmacist's PIN and the patient's name, and appears in the controlled register.
          </Switch>
          {f.controlled && <Field label="Schedule">{(fid) => <Input id={fid} value={f.schedule} onChange={(e) => set("schedule", e.target.value)} />}</Field>}
          <Switch label="Store in fridge (2–8°C)" on={f.cold} onChange={(v) => set("cold", v)}>
            Shown on the counter and receipts.
          </Switch>
          <Field label="Allergy class" hint="e.g. Penicillin, Sulfa, NSAID. Customers with this allergy get a warning.">
            {(fid) => <Input id={fid} value={f.allergyClass} onChange={(e) => set("allergyClass", e.target.value)} />}
          </Field>
        </Panel>
      )}

      {isNew && (
        <Panel title="Opening stock" note="Optional. New stock is usually added through Receive stock.">
          {f.batches.length > 0 && (
            <div className="table-scroll">
              <table className="table">
                <thead>
                  <tr>
                    <th>Batch no.</th>
                    <th>Manufactured</th>
                    <th>Expiry</th>
                    <th>Quantity ({pluralWord(baseLower)})</th>
                    <th>Cost per {(defRow?.name.trim() || base).toLowerCase()}</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {f.batches.map((b) => {
                    const problem = batchProblem(b, f.trackExpiry, today);
                    const shown = problem && (tried || b.expDate !== "") ? problem : null;
                    return (
                      <tr key={b.key}>
                        <td>
                          <Input aria-label="Batch number" className="mono" value={b.batchNo} onChange={(e) => setBatch(b.key, { batchNo: e.target.value.toUpperCase() })} />
                        </td>
                        <td>
                          <Input aria-label="Manufactured" type="date" value={b.mfgDate} onChange={(e) => setBatch(b.key, { mfgDate: e.target.value })} />
                        </td>
                        <td>
                          <Input aria-label="Expiry" type="date" invalid={!!shown} value={b.expDate} onChange={(e) => setBatch(b.key, { expDate: e.target.value })} />
                          {shown && <div className="field-error">{shown}</div>}
                        </td>
                        <td>
                          <Input aria-label="Quantity" className="num" inputMode="numeric" value={b.qty} onChange={(e) => setBatch(b.key, { qty: digits(e.target.value) })} />
                        </td>
                        <td>
                          <Input aria-label="Cost" className="num" inputMode="decimal" placeholder="Rs" value={b.cost} onChange={(e) => setBatch(b.key, { cost: decimal(e.target.value) })} />
                        </td>
                        <td>
                          <Button variant="ghost" size="sm" icon aria-label="Remove batch" onClick={() => setF((old) => ({ ...old, batches: old.batches.filter((x) => x.key !== b.key) }))}>
                            <X size={14} />
                          </Button>
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </div>
          )}
          <div>
            <Button size="sm" onClick={() => setF((old) => ({ ...old, batches: [...old.batches, batchRow()] }))}>
              <Plus size={14} aria-hidden />
              Add batch
            </Button>
          </div>
        </Panel>
      )}

      {refusal && (
        <Callout kind="danger">
          <strong>Not saved.</strong> {refusal}
        </Callout>
      )}
      <div className="save-bar" data-keep-clear="">
        <span className={needed.length ? "muted" : "text-ok"}>{readyLine(f, needed)}</span>
        <span className="grow" />
        <Button onClick={() => (id ? go("product", { id }) : go("inventory"))}>Cancel</Button>
        {isNew && (
          <Button busy={busy} onClick={() => saveRef.current(true)}>
            Save &amp; add another
          </Button>
        )}
        <Button variant="primary" busy={busy} onClick={() => saveRef.current(false)}>
          Save <Kbd>Ctrl S</Kbd>
        </Button>
      </div>
    </div>
  );
}

function Panel({ title, badge, note, children }: { title: string; badge?: ReactNode; note?: string; children: ReactNode }) {
  return (
    <section className="panel stack">
      <div className="row-between">
        <h2 className="panel-title">{title}</h2>
        {badge}
      </div>
      {note && <p className="muted">{note}</p>}
      {children}
    </section>
  );
}

function Switch({ label, on, onChange, children }: { label: string; on: boolean; onChange: (v: boolean) => void; children: ReactNode }) {
  return (
    <div className="switch-row">
      <Toggle on={on} onChange={onChange} label={label} />
      <div>
        <div className="strong">{label}</div>
        <div className="muted small">{children}</div>
      </div>
    </div>
  );
}
