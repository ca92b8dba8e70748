/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import header from "../../../src/errors/message_tags.h?raw";
import { CommandError } from "./api";
import { hasTag, MessageTag } from "./messageTags";

describe("message tags", () => {
  it("lists the words the back end's table emits, no more and no fewer", () => {
    const table = header.slice(header.indexOf("kMessageTags[]"));
    const back = [...table.matchAll(/\{MessageTag::\w+, "([A-Z_]+)"\}/g)].map((m) => m[1]);
    expect(back.length).toBeGreaterThan(0);
    expect(Object.values(MessageTag).sort()).toEqual([...back].sort());
  });

  it.each([
    ["PASSWORD_NEEDED:This backup is protected. Enter its password.", MessageTag.PasswordNeeded, true],
    ["NO_PRINTER: Choose the receipt printer in Settings.", MessageTag.NoPrinter, true],
    ["RX_REQUIRED:Attach a prescription.", MessageTag.RxRequired, true],
    ["RX_REQUIRED:Attach a prescription.", MessageTag.NoPrinter, false],
    ["NO_PRINTERS:another word", MessageTag.NoPrinter, false],
    ["No receipt printer is set up.", MessageTag.NoPrinter, false],
  ])("%j carries %s: %s", (message, tag, yes) => {
    expect(hasTag(new CommandError("invalid", message), tag)).toBe(yes);
  });

  it("is never true of anything but a command's refusal", () => {
    expect(hasTag(new Error("NO_PRINTER: x"), MessageTag.NoPrinter)).toBe(false);
    expect(hasTag({ code: "invalid", message: "NO_PRINTER: x" }, MessageTag.NoPrinter)).toBe(false);
    expect(hasTag("NO_PRINTER: x", MessageTag.NoPrinter)).toBe(false);
  });
});
