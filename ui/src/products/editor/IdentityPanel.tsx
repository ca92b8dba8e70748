// The product's name, generic, maker, category and codes.
import { useQuery } from "@tanstack/react-query";
import { Barcode } from "lucide-react";
import { useDebounced } from "../../shared/hooks";
import { Field, Input } from "../../shared/widgets";
import { productApi, productKeys, useCategories } from "../queries";
import { DOSAGE_FORMS } from "./form";
import { Panel, type PanelProps } from "./parts";

export function IdentityPanel({ f, set, tried, pharmacy }: Omit<PanelProps, "setF"> & { pharmacy: boolean }) {
  const categories = useCategories();
  const genericQ = useDebounced(f.generic, 150);
  const generics = useQuery({
    queryKey: productKeys.generics(genericQ),
    queryFn: () => productApi.generics(genericQ),
    enabled: pharmacy && genericQ.length >= 2,
  });
  return (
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
  );
}
