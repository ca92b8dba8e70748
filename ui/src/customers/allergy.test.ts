import { describe, expect, it } from "vitest";
import { allergyMatch } from "./allergy";

describe("allergyMatch", () => {
  it.each([
    ["Penicillin; sulfa", "penicillins", true],
    ["Penicillin; sulfa", "  SULFA ", true],
    ["aspirin / NSAID", "nsaids", true],
    ["peanuts, , latex", "Latex", true],
    ["Penicillin; sulfa", "", false],
    ["Penicillin; sulfa", "   ", false],
    ["Penicillin; sulfa", null, false],
    [null, "penicillin", false],
    ["", "penicillin", false],
    [" ; , ", "penicillin", false],
    ["aspirin", "penicillin", false],
  ])("allergies %j against class %j is %s", (allergies, cls, want) => {
    expect(allergyMatch(allergies, cls)).toBe(want);
  });
});

