import { describe, expect, it } from "vitest";
import { changedValues, firstSection, shownSection } from "../../shared/settings/rules";
import { moduleBadge } from "./modules";
import { SECTIONS } from "./registry";

describe("settings frame", () => {
  it("opens the route's section, else business or appearance by permission", () => {
    expect(firstSection(undefined, true)).toBe("business");
    expect(firstSection(undefined, false)).toBe("appearance");
    expect(firstSection("security", false)).toBe("security");
    expect(shownSection(SECTIONS, "nonsense").id).toBe("about");
  });

  it("saves only edits that differ from the loaded text", () => {
    expect(changedValues({ "business.name": "A", "branch.name": "B", "business.ntn": "" }, { "business.name": "A", "branch.name": "C" })).toEqual({ "branch.name": "B" });
  });

  it.each([
    ["grocery", "grocery", "Active"],
    ["pharmacy", "grocery", "Available"],
    ["general", "grocery", "Available"],
    ["salon", "grocery", "Planned"],
  ])("module %s in a %s shop is %s", (id, vertical, badge) => {
    expect(moduleBadge(id, vertical)).toBe(badge);
  });
});
