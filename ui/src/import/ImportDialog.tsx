// The import dialog: choose a file, check which column holds which field,
// import, and read the outcome row by row. Also saves a template.
import { useState } from "react";
import { FileDown, FileSpreadsheet, Upload } from "lucide-react";
import { errorText } from "../shared/errors";
import { formatCount, plural } from "../shared/format";
import { invalidateAll } from "../shared/queryClient";
import { showToast } from "../shared/store";
import { Button, Callout, Toggle } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import { IMPORT_FIELDS, NOTES, columnLabel, fileNameOf, problemsText, requiredMapped, resultText, withColumn } from "./importText";
import { importApi, useImportProgress, type ImportKind, type ImportPreview, type ImportResult, type Mapping } from "./queries";
import "./import.css";

export interface ImportDialogProps {
  kind: ImportKind;
  open: boolean;
  onClose: () => void;
  /** Kept by the screen that holds the dialog, so it lasts while that screen is open. */
  updatePrices: boolean;
  setUpdatePrices: (on: boolean) => void;
}

export function ImportDialog({ kind, open, onClose, updatePrices, setUpdatePrices }: ImportDialogProps) {
  const [path, setPath] = useState<string | null>(null);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [mapping, setMapping] = useState<Mapping>({});
  const [result, setResult] = useState<ImportResult | null>(null);
  const [busy, setBusy] = useState<"preview" | "run" | null>(null);
  const progress = useImportProgress(busy === "run");

  const close = () => {
    setPath(null);
    setPreview(null);
    setMapping({});
    setResult(null);
    onClose();
  };

  const choose = async () => {
    let picked: string | null;
    try {
      picked = await importApi.chooseFile();
    } catch (e) {
      showToast(errorText(e), "err");
      return;
    }
    if (!picked) return;
    setBusy("preview");
    try {
      const p = await importApi.preview(kind, picked);
      setPath(picked);
      setPreview(p);
      setMapping(p.mapping);
      setResult(null);
    } catch (e) {
      showToast(errorText(e), "err");
    } finally {
      setBusy(null);
    }
  };

  const run = async () => {
    if (!path) return;
    setBusy("run");
    try {
      const r = await importApi.run(kind, path, mapping, updatePrices);
      setResult(r);
      void invalidateAll();
    } catch (e) {
      showToast(errorText(e), "err");
    } finally {
      setBusy(null);
    }
  };

  const template = async () => {
    try {
      const target = await importApi.chooseTemplatePath(kind);
      if (!target) return;
      await importApi.template(kind, target);
      showToast("Template saved. Open it in Excel, fill it in, and import it here.");
    } catch (e) {
      showToast(errorText(e), "err");
    }
  };

  const templateButton = (
    <Button onClick={template}>
      <FileDown size={16} aria-hidden />
      Get a template
    </Button>
  );
  const title = "Import " + kind;

  if (result) {
    return (
      <Modal open={open} onClose={close} title={title} extraWide footer={<div className="import-foot-end"><Button variant="primary" onClick={close}>Done</Button></div>}>
        <div className="import-body import-result">
          <Callout kind="ok">{resultText(kind, result)}</Callout>
          {result.errors.length > 0 && (
            <>
              <Callout kind="warn">{problemsText(result.errors.length)}</Callout>
              <div className="import-errors">
                <table className="table">
                  <thead>
                    <tr>
                      <th className="num">Row</th>
                      <th>Name</th>
                      <th>Problem</th>
                    </tr>
                  </thead>
                  <tbody>
                    {result.errors.map((e, i) => (
                      <tr key={i}>
                        <td className="num">{formatCount(e.row)}</td>
                        <td>{e.name}</td>
                        <td>{e.message}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            </>
          )}
        </div>
      </Modal>
    );
  }

  if (!preview || !path) {
    return (
      <Modal
        open={open}
        onClose={close}
        title={title}
        sub="From Excel (.xlsx, .xls) or CSV. The first row must hold the column names."
        extraWide
        footer={
          <div className="import-foot">
            {templateButton}
            <Button variant="primary" busy={busy === "preview"} onClick={choose}>
              <Upload size={16} aria-hidden />
              Choose file
            </Button>
          </div>
        }
      >
        <div className="import-body">
          <Callout icon={<FileSpreadsheet size={18} aria-hidden />}>{NOTES[kind].intro}</Callout>
        </div>
      </Modal>
    );
  }

  const fields = IMPORT_FIELDS[kind];
  const running = busy === "run";
  const shown = progress.data?.running ? progress.data : null;
  return (
    <Modal
      open={open}
      onClose={close}
      closable={!running}
      title={title}
      sub={`${fileNameOf(path)} · ${plural(preview.total, "row")}`}
      extraWide
      footer={
        <div className="import-foot">
          {templateButton}
          <div className="toolbar">
            <Button onClick={choose} busy={busy === "preview"} disabled={running}>
              Choose another file
            </Button>
            <Button variant="primary" busy={running} disabled={!requiredMapped(kind, mapping) || busy !== null} onClick={run}>
              {"Import " + plural(preview.total, "row")}
            </Button>
          </div>
        </div>
      }
    >
      <div className="import-body">
        <div className="import-fields">
          {fields.map((f) => (
            <label key={f.key} className="field">
              <span className="field-label">
                {f.label}
                {f.required ? " *" : ""}
              </span>
              <select
                className="input select"
                value={mapping[f.key] === undefined ? "" : String(mapping[f.key])}
                disabled={running}
                onChange={(e) => setMapping(withColumn(mapping, f.key, e.target.value === "" ? null : Number(e.target.value)))}
              >
                <option value="">Not in the file</option>
                {preview.headers.map((h, i) => (
                  <option key={i} value={String(i)}>
                    {columnLabel(h, i)}
                  </option>
                ))}
              </select>
            </label>
          ))}
        </div>
        {kind === "products" && (
          <div className="import-switch">
            <Toggle
              on={updatePrices}
              onChange={setUpdatePrices}
              disabled={running}
              label="Update the prices of products already in Tillane (matched by barcode, or name and strength)"
            />
            <span>Update the prices of products already in Tillane (matched by barcode, or name and strength)</span>
          </div>
        )}
        {running && (
          <div className="import-progress" role="status">
            <progress max={shown?.total || preview.total || 1} value={shown?.done ?? 0} aria-label="Rows imported" />
            <span className="muted">
              {formatCount(shown?.done ?? 0)} of {plural(shown?.total || preview.total, "row")} done
            </span>
          </div>
        )}
        <div className="import-sample">
          <table className="table">
            <thead>
              <tr>
                {preview.headers.map((h, i) => (
                  <th key={i}>{h}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {preview.rows.map((r, i) => (
                <tr key={i}>
                  {preview.headers.map((_, c) => (
                    <td key={c}>{r[c] ?? ""}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        <p className="import-note muted">{"First rows of the file. " + NOTES[kind].sample}</p>
      </div>
    </Modal>
  );
}
