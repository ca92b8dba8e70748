// The page's link to the program: the key that authorises calls and the two
// kinds of request, program commands (/ipc) and shell operations (/shell).
//
// In the desktop window the shell injects window.__TILLANE__ before the page
// runs; in serve mode the page is opened with #key=… in the address, which is
// read once, kept for the tab's life and removed from the address bar.

declare global {
  interface Window {
    __TILLANE__?: { key?: string; desktop?: boolean };
  }
}

const KEY_STORE = "tillane.key";

function readKey(): string | null {
  if (typeof window === "undefined") return null;
  const injected = window.__TILLANE__?.key;
  if (injected) return injected;
  const m = /^#key=([0-9a-fA-F]+)$/.exec(window.location.hash);
  if (m) {
    try {
      sessionStorage.setItem(KEY_STORE, m[1]);
    } catch {
      /* storage off: the key lives in memory only */
    }
    history.replaceState(null, "", window.location.pathname + window.location.search);
    return m[1];
  }
  try {
    return sessionStorage.getItem(KEY_STORE);
  } catch {
    return null;
  }
}

let key: string | null = readKey();

/** True when the page can reach the program's command channel. */
export const inDesktop: boolean = key !== null;

/** True inside the desktop window (window buttons, updater, version). */
export const inShellWindow: boolean =
  typeof window !== "undefined" && window.__TILLANE__?.desktop === true;

/** Whether a key is held right now (tests can hand one over). */
export function hasKey(): boolean {
  return key !== null;
}

/** Tests only: pretend a key was handed over. */
export function setKeyForTests(k: string | null) {
  key = k;
}

export type ChannelAnswer = { ok: true; value: unknown } | { ok: false; value: unknown };

/** One POST with the key; a 200 answer is the result, a 400 answer the failure value. */
export async function post(path: string, body: unknown): Promise<ChannelAnswer> {
  const res = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Tillane-Key": key ?? "" },
    body: JSON.stringify(body ?? {}),
  });
  const text = await res.text();
  let value: unknown = text;
  if (text.length > 0) {
    try {
      value = JSON.parse(text);
    } catch {
      value = text;
    }
  } else {
    value = null;
  }
  if (res.ok) return { ok: true, value };
  if (res.status === 400) return { ok: false, value };
  return { ok: false, value: typeof value === "string" && value ? value : `HTTP ${res.status}` };
}

/**
 * A streaming operation: the answer is one JSON object per line, events first
 * and, last, the outcome {"ok", "value"}. A plain 400 answer is a failure too.
 */
export async function postStream(path: string, body: unknown, onEvent: (e: unknown) => void): Promise<ChannelAnswer> {
  const res = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Tillane-Key": key ?? "" },
    body: JSON.stringify(body ?? {}),
  });
  if (!res.ok || !res.body) {
    const text = await res.text();
    let value: unknown = text;
    try {
      value = JSON.parse(text);
    } catch {
      /* plain text */
    }
    return { ok: false, value };
  }
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let buffered = "";
  let outcome: ChannelAnswer = { ok: false, value: "The operation ended without an answer" };
  const take = (line: string) => {
    if (!line.trim()) return;
    const msg = JSON.parse(line) as Record<string, unknown>;
    if ("ok" in msg) outcome = msg.ok === true ? { ok: true, value: msg.value } : { ok: false, value: msg.value };
    else onEvent(msg);
  };
  for (;;) {
    const { done, value } = await reader.read();
    if (value) buffered += decoder.decode(value, { stream: true });
    let nl;
    while ((nl = buffered.indexOf("\n")) >= 0) {
      take(buffered.slice(0, nl));
      buffered = buffered.slice(nl + 1);
    }
    if (done) break;
  }
  take(buffered);
  return outcome;
}
