// The shell's own operations (window, version, dialogs, opener, updater,
// restart). Every module/operation name the page uses is in NAMES below, so
// aligning with the shell is a change in one place. Outside the desktop
// window the window operations do nothing and the version reads "dev".
import { inShellWindow, post, postStream } from "./channel";

const NAMES = {
  minimize: "window/minimize",
  toggleMaximize: "window/toggle_maximize",
  close: "window/close",
  startDragging: "window/start_dragging",
  version: "app/version",
  openDialog: "dialog/open",
  saveDialog: "dialog/save",
  clipboardWrite: "clipboard/write_text",
  openUrl: "opener/open_url",
  updateCheck: "updater/check",
  updateInstall: "updater/download_and_install",
  restart: "process/restart",
} as const;

async function op<T>(name: keyof typeof NAMES, args?: Record<string, unknown>): Promise<T> {
  const answer = await post(`/shell/${NAMES[name]}`, args ?? {});
  if (!answer.ok) {
    const v = answer.value;
    throw new Error(typeof v === "string" ? v : JSON.stringify(v));
  }
  return answer.value as T;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface AvailableUpdate {
  version: string;
  currentVersion: string;
  body?: string | null;
  date?: string | null;
}

export type ProgressEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export const shell = {
  minimize: () => (inShellWindow ? op<void>("minimize") : Promise.resolve()),
  toggleMaximize: () => (inShellWindow ? op<void>("toggleMaximize") : Promise.resolve()),
  close: () => (inShellWindow ? op<void>("close") : Promise.resolve()),
  startDragging: () => (inShellWindow ? op<void>("startDragging") : Promise.resolve()),
  version: () => (inShellWindow ? op<string>("version") : Promise.resolve("dev")),
  openDialog: (options: { directory?: boolean; multiple?: boolean; title?: string; filters?: DialogFilter[]; defaultPath?: string }) =>
    op<string | null>("openDialog", options),
  saveDialog: (options: { title?: string; filters?: DialogFilter[]; defaultPath?: string }) =>
    op<string | null>("saveDialog", options),
  /** Puts text on the system clipboard (desktop window only). */
  writeClipboard: (text: string) => op<void>("clipboardWrite", { text }),
  openUrl: (url: string) => op<void>("openUrl", { url }),
  /** The available update, or null; `timeout` in milliseconds. */
  checkUpdate: (timeout: number) => op<AvailableUpdate | null>("updateCheck", { timeout }),
  /** Downloads and installs the checked update, reporting progress events as they arrive. */
  installUpdate: async (onEvent: (e: ProgressEvent) => void) => {
    const answer = await postStream(`/shell/${NAMES.updateInstall}`, {}, (e) => onEvent(e as ProgressEvent));
    if (!answer.ok) {
      const v = answer.value;
      throw new Error(typeof v === "string" ? v : JSON.stringify(v));
    }
  },
  restart: () => op<void>("restart"),
};
