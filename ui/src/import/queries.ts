// The import dialog's commands and the progress query of a running import.
import { useQuery } from "@tanstack/react-query";
import { invokeCommand, invokeCommand as call } from "../shared/api";
import { shell } from "../shared/shell";

/** The commands of this area, typed as the program answers them. */
export const importCommands = {
  importPreview: (kind: ImportKind, path: string) => call<ImportPreview>("import_preview", { kind, path }),
  importRun: (kind: ImportKind, path: string, mapping: Mapping, options: { updatePrices: boolean }) => call<ImportResult>("import_run", { kind, path, mapping, options }),
  importTemplate: (kind: ImportKind, path: string) => call<null>("import_template", { kind, path }),
};

export type ImportKind = "products" | "customers";
export type Mapping = Record<string, number>;

export interface ImportPreview {
  headers: string[];
  rows: string[][];
  total: number;
  mapping: Mapping;
}

export interface ImportRowError {
  row: number;
  name: string;
  message: string;
}

export interface ImportResult {
  created: number;
  updated: number;
  skipped: number;
  errors: ImportRowError[];
}

export interface ImportProgress {
  running: boolean;
  done: number;
  total: number;
}

export const importKeys = {
  progress: ["import", "progress"] as const,
};

export const SPREADSHEET_FILTER = { name: "Spreadsheet", extensions: ["xlsx", "xls", "xlsm", "ods", "csv"] };
export const CSV_FILTER = { name: "CSV", extensions: ["csv"] };

export const importApi = {
  preview: (kind: ImportKind, path: string) => importCommands.importPreview(kind, path),
  run: (kind: ImportKind, path: string, mapping: Mapping, updatePrices: boolean) =>
    importCommands.importRun(kind, path, mapping, { updatePrices }),
  template: (kind: ImportKind, path: string) => importCommands.importTemplate(kind, path),
  // Not one of the interface's own command methods: only this dialog polls it.
  progress: () => invokeCommand<ImportProgress>("import_progress"),
  /** The chosen file, or null when the dialog was cancelled. */
  chooseFile: async () => {
    const picked = await shell.openDialog({ multiple: false, filters: [SPREADSHEET_FILTER] });
    return Array.isArray(picked) ? ((picked[0] as string | undefined) ?? null) : picked;
  },
  chooseTemplatePath: (kind: ImportKind) =>
    shell.saveDialog({ defaultPath: `tillane-${kind}-template.csv`, filters: [CSV_FILTER] }),
};

/** Rows done of all rows, read every 400 ms while `running`. */
export function useImportProgress(running: boolean) {
  return useQuery({
    queryKey: importKeys.progress,
    queryFn: importApi.progress,
    enabled: running,
    refetchInterval: running ? 400 : false,
    gcTime: 0,
  });
}
