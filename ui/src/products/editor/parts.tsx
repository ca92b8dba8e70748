// Pieces every panel of the product editor is built from.
import type { Dispatch, ReactNode, SetStateAction } from "react";
import { Toggle } from "../../shared/widgets";
import type { EditorForm } from "./form";

export const digits = (t: string) => t.replace(/\D/g, "");
export const decimal = (t: string) => t.replace(/[^0-9.]/g, "");

export type SetField = <K extends keyof EditorForm>(k: K, v: EditorForm[K]) => void;

/** What each panel gets of the form. */
export interface PanelProps {
  f: EditorForm;
  set: SetField;
  setF: Dispatch<SetStateAction<EditorForm>>;
  /** Save was pressed: missing fields show their errors. */
  tried: boolean;
}

export function Panel({ title, badge, note, children }: { title: string; badge?: ReactNode; note?: string; children: ReactNode }) {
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

export function Switch({ label, on, onChange, children }: { label: string; on: boolean; onChange: (v: boolean) => void; children: ReactNode }) {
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
