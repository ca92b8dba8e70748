import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api, CommandError, invokeCommand, OUTSIDE_CODE, SIGNED_OUT_EVENT } from "./api";
import { setKeyForTests } from "./channel";

describe("CommandError tag and text", () => {
  it.each([
    ["PASSWORD_NEEDED:This backup is protected. Enter its password.", "PASSWORD_NEEDED", "This backup is protected. Enter its password."],
    ["NO_PRINTER: No receipt printer is set up.", "NO_PRINTER", " No receipt printer is set up."],
    ["A: word", "A", " word"],
    ["Wrong PIN. 4 tries left before a one-minute wait.", null, "Wrong PIN. 4 tries left before a one-minute wait."],
    ["Note: lower case before the colon", null, "Note: lower case before the colon"],
    ["ABC1: digits before the colon", null, "ABC1: digits before the colon"],
    [":leading colon", null, ":leading colon"],
    ["STOCK:ALLERGY:two tags", "STOCK", "ALLERGY:two tags"],
    ["STOCK :space before colon", null, "STOCK :space before colon"],
  ])("%j", (message, tag, text) => {
    const e = new CommandError("invalid", message);
    expect(e.tag).toBe(tag);
    expect(e.text).toBe(text);
    expect(e.message).toBe(message);
    expect(e).toBeInstanceOf(Error);
  });
});

function answer(status: number, body: unknown) {
  return new Response(JSON.stringify(body), { status });
}

describe("invokeCommand over the channel", () => {
  const fetchMock = vi.fn();
  beforeEach(() => {
    setKeyForTests("abc123");
    vi.stubGlobal("fetch", fetchMock);
    fetchMock.mockReset();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    setKeyForTests(null);
  });

  it("posts named arguments with the key and returns the result", async () => {
    fetchMock.mockResolvedValue(answer(200, { userId: "u1" }));
    await expect(api.login("u1", "1234")).resolves.toEqual({ userId: "u1" });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe("/ipc/login");
    expect(init.method).toBe("POST");
    expect(init.headers["X-Tillane-Key"]).toBe("abc123");
    expect(JSON.parse(init.body)).toEqual({ userId: "u1", pin: "1234" });
  });

  it("leaves out optional arguments that were not given", async () => {
    fetchMock.mockImplementation(async () => answer(200, null));
    await api.reportError("ui", "Broke");
    expect(JSON.parse(fetchMock.mock.calls[0][1].body)).toEqual({ source: "ui", message: "Broke" });
    await api.updateSettings({ "a.b": "1" });
    expect(JSON.parse(fetchMock.mock.calls[1][1].body)).toEqual({ values: { "a.b": "1" } });
    await api.setupStatus();
    expect(JSON.parse(fetchMock.mock.calls[2][1].body)).toEqual({});
    expect(fetchMock.mock.calls[2][0]).toBe("/ipc/setup_status");
  });

  it("turns an error record into a CommandError with its code", async () => {
    fetchMock.mockResolvedValue(answer(400, { code: "forbidden", message: "Your role can't manage staff. Ask the owner to change your permissions." }));
    const err = await api.settings().catch((e) => e);
    expect(err).toBeInstanceOf(CommandError);
    expect(err.code).toBe("forbidden");
    expect(err.text).toBe("Your role can't manage staff. Ask the owner to change your permissions.");
  });

  it.each([
    ["a plain text refusal", "Command get_settingz not found", "Command get_settingz not found"],
    ["a record without message", { code: "db" }, '{"code":"db"}'],
    ["a number", 42, "42"],
  ])("reports %s under unknown", async (_, value, message) => {
    fetchMock.mockResolvedValue(answer(400, value));
    const err = (await invokeCommand("get_settingz").catch((e) => e)) as CommandError;
    expect(err.code).toBe("unknown");
    expect(err.message).toBe(message);
  });

  it("reports a channel failure under unknown", async () => {
    fetchMock.mockRejectedValue(new TypeError("Failed to fetch"));
    const err = await api.settings().catch((e) => e);
    expect(err.code).toBe("unknown");
    expect(err.message).toBe("Failed to fetch");
  });

  it("fires the signed-out event once per no_session failure and never for other codes", async () => {
    const seen = vi.fn();
    window.addEventListener(SIGNED_OUT_EVENT, seen);
    fetchMock.mockImplementation(async () => answer(400, { code: "no_session", message: "Please sign in again." }));
    await api.settings().catch(() => {});
    await api.currentSession().catch(() => {});
    expect(seen).toHaveBeenCalledTimes(2);
    fetchMock.mockImplementation(async () => answer(400, { code: "invalid", message: "Choose your name first." }));
    await api.login("x", "1").catch(() => {});
    expect(seen).toHaveBeenCalledTimes(2);
    window.removeEventListener(SIGNED_OUT_EVENT, seen);
  });

  it("fails at once outside the program, sending nothing and firing nothing", async () => {
    setKeyForTests(null);
    const seen = vi.fn();
    window.addEventListener(SIGNED_OUT_EVENT, seen);
    const err = await api.currentSession().catch((e) => e);
    expect(err.code).toBe(OUTSIDE_CODE);
    expect(err.message).toBe("Tillane must run inside the desktop app.");
    expect(fetchMock).not.toHaveBeenCalled();
    expect(seen).not.toHaveBeenCalled();
    window.removeEventListener(SIGNED_OUT_EVENT, seen);
  });
});
