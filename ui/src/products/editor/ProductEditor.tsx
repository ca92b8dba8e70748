// Adding a product, changing one, or adding further sizes and colours of one.
import { useRef, useState } from "react";
import { ChevronRight } from "lucide-react";
import { localDate } from "../../shared/format";
import { go, useAppStore } from "../../shared/store";
import { Button, Callout, Kbd } from "../../shared/widgets";
import { LoadState } from "../../shared/widgets/LoadState";
import { useProduct } from "../queries";
import { formFromProduct, newForm, readyLine, stillNeeded, variantForm, type EditorForm } from "./form";
import { CompliancePanel } from "./CompliancePanel";
import { IdentityPanel } from "./IdentityPanel";
import { OpeningStockPanel } from "./OpeningStockPanel";
import { SellingPanel } from "./SellingPanel";
import { StockRulesPanel } from "./StockRulesPanel";
import { UnitsPanel } from "./UnitsPanel";
import { useProductSave } from "./useProductSave";
import "../products.css";

export function isPharmacy(vertical: string | null | undefined): boolean {
  return !vertical || vertical === "pharmacy";
}

export function ProductEditor({ id, variantFrom }: { id?: string; variantFrom?: string }) {
  const source = id ?? variantFrom;
  const loaded = useProduct(source);
  if (source && !loaded.data) {
    return (
      <LoadState
        failed={loaded.isError}
        error={loaded.error}
        loading
        rows={10}
        frame={(block, kind) => <div className="page editor">{kind === "loading" ? <div className="panel">{block}</div> : block}</div>}
      />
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
  const top = useRef<HTMLDivElement>(null);
  const isNew = id === null;
  const isVariant = isNew && f.variantOf !== null;
  const today = localDate();

  const set = <K extends keyof EditorForm>(k: K, v: EditorForm[K]) => setF((old) => ({ ...old, [k]: v }));
  const needed = stillNeeded(f, pharmacy, today);
  const { busy, refusal, save } = useProductSave({
    f,
    pharmacy,
    id,
    needed,
    onTry: () => setTried(true),
    onAnother: () => {
      setF(newForm(pharmacy));
      setTried(false);
      top.current?.scrollIntoView?.({ block: "start" });
    },
  });
  const panel = { f, set, setF, tried };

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

      <IdentityPanel {...panel} pharmacy={pharmacy} />
      <UnitsPanel {...panel} avgCost={avgCost} />
      {!pharmacy && <SellingPanel {...panel} isNew={isNew} isVariant={isVariant} />}
      <StockRulesPanel {...panel} />
      {pharmacy && <CompliancePanel {...panel} />}
      {isNew && <OpeningStockPanel {...panel} today={today} />}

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
          <Button busy={busy} onClick={() => save(true)}>
            Save &amp; add another
          </Button>
        )}
        <Button variant="primary" busy={busy} onClick={() => save(false)}>
          Save <Kbd>Ctrl S</Kbd>
        </Button>
      </div>
    </div>
  );
}
