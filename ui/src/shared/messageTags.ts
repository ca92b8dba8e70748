// Machine tags: the upper-case word before the colon at the start of a back-end
// message ("NO_PRINTER: Choose the receipt printer…"). Screens branch on these
// words and show the rest (CommandError.text). The back end's table is
// src/errors/message_tags.h; messageTags.test.ts keeps the two alike.
import { CommandError } from "./api";

export const MessageTag = {
  PasswordNeeded: "PASSWORD_NEEDED",
  NoPrinter: "NO_PRINTER",
  RxRequired: "RX_REQUIRED",
  Allergy: "ALLERGY",
  Serials: "SERIALS",
  Stock: "STOCK",
  NotEnough: "NOT_ENOUGH",
} as const;

export type MessageTag = (typeof MessageTag)[keyof typeof MessageTag];

/** True when the failure is a command's refusal carrying this tag. */
export function hasTag(e: unknown, tag: MessageTag): e is CommandError {
  return e instanceof CommandError && e.tag === tag;
}
