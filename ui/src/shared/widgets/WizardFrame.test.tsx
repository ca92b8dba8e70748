import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { WizardFrame } from "./WizardFrame";

afterEach(cleanup);

const STEPS = ["Sign-in", "Branch", "Download"];

describe("WizardFrame", () => {
  it.each([
    [0, ["on", "", ""], ["1", "2", "3"]],
    [1, ["done", "on", ""], ["", "2", "3"]],
    [2, ["done", "done", "on"], ["", "", "3"]],
  ])("at step %i marks earlier steps done and the current one", (step, classes, numbers) => {
    const { container } = render(
      <WizardFrame steps={STEPS} step={step} note="A note">
        <h1>Step body</h1>
      </WizardFrame>,
    );
    const items = [...container.querySelectorAll(".setup-steps li")];
    expect(items.map((li) => li.className)).toEqual(classes);
    expect(items.map((li) => li.querySelector(".step-num")?.textContent)).toEqual(numbers);
    expect(items.map((li) => li.getAttribute("aria-current"))).toEqual(classes.map((c) => (c === "on" ? "step" : null)));
    // A done step shows a tick in place of its number.
    expect(items.filter((li) => li.querySelector(".step-num svg")).length).toBe(step);
  });

  it("puts the note under the steps, the content in the main part and the buttons under it", () => {
    const { container } = render(
      <WizardFrame steps={STEPS} step={0} note="Works offline." actions={<button type="button">Continue</button>}>
        <h1>Join an existing shop</h1>
      </WizardFrame>,
    );
    expect(container.querySelector(".setup-side .setup-note")?.textContent).toBe("Works offline.");
    expect(container.querySelector(".setup-main .setup-content h1")?.textContent).toBe("Join an existing shop");
    expect(container.querySelector(".setup-actions")?.contains(screen.getByRole("button", { name: "Continue" }))).toBe(true);
    expect(container.querySelector(".setup-actions")?.hasAttribute("data-keep-clear")).toBe(true);
  });

  it("leaves out the button row when there are no actions", () => {
    const { container } = render(
      <WizardFrame steps={STEPS} step={2} note="" actions={false}>
        <p>Downloading</p>
      </WizardFrame>,
    );
    expect(container.querySelector(".setup-actions")).toBeNull();
  });
});
