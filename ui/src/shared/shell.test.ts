import { afterEach, describe, expect, it, vi } from "vitest";
import { postStream, setKeyForTests } from "./channel";
import { installProgress } from "./update/UpdateNotice";

function streamed(lines: string[], splitAt = 7) {
  const text = lines.join("\n") + "\n";
  const enc = new TextEncoder();
  const body = new ReadableStream<Uint8Array>({
    start(c) {
      for (let i = 0; i < text.length; i += splitAt) c.enqueue(enc.encode(text.slice(i, i + splitAt)));
      c.close();
    },
  });
  return new Response(body, { status: 200, headers: { "Content-Type": "application/x-ndjson" } });
}

afterEach(() => {
  vi.unstubAllGlobals();
  setKeyForTests(null);
});

describe("streamed shell operations", () => {
  it("hands over each event in order and ends with the outcome, across chunk boundaries", async () => {
    setKeyForTests("k");
    vi.stubGlobal(
      "fetch",
      vi.fn(async () =>
        streamed([
          '{"event":"Started","data":{"contentLength":200}}',
          '{"event":"Progress","data":{"chunkLength":150}}',
          '{"event":"Progress","data":{"chunkLength":50}}',
          '{"event":"Finished"}',
          '{"ok":true,"value":null}',
        ]),
      ),
    );
    const events: unknown[] = [];
    const answer = await postStream("/shell/updater/download_and_install", {}, (e) => events.push(e));
    expect(answer).toEqual({ ok: true, value: null });
    expect(events.map((e) => (e as { event: string }).event)).toEqual(["Started", "Progress", "Progress", "Finished"]);
  });

  it("reports a failed outcome and a refused call as failures", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => streamed(['{"event":"Started","data":{"contentLength":null}}', '{"ok":false,"value":"signature check failed"}'])));
    expect(await postStream("/x", {}, () => {})).toEqual({ ok: false, value: "signature check failed" });
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify("updater.download_and_install not allowed"), { status: 400 })));
    expect(await postStream("/x", {}, () => {})).toEqual({ ok: false, value: "updater.download_and_install not allowed" });
  });

  it("computes the install percentage only when the length is known", () => {
    expect(installProgress(200, 150)).toBe(75);
    expect(installProgress(3, 1)).toBe(33);
    expect(installProgress(0, 500)).toBe(0);
  });
});
