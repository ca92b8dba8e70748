import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LoadState, type LoadStateProps } from "./LoadState";

afterEach(cleanup);

const show = (props: Partial<LoadStateProps<string[]>>) =>
  render(
    <LoadState<string[]> failed={false} error={null} {...props}>
      {(rows) => <ul>{rows.map((r) => <li key={r}>{r}</li>)}</ul>}
    </LoadState>,
  );

describe("LoadState", () => {
  it("shows the error before anything else, with a retry when given", () => {
    const retry = vi.fn();
    const { container } = show({ failed: true, error: new Error("disk full"), retry, data: ["kept"], box: "pad", empty: <p>empty</p> });
    expect(container.querySelector(".pad > .callout-danger")?.textContent).toContain("Couldn't load this.");
    expect(screen.queryByText("kept")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(retry).toHaveBeenCalledOnce();
  });

  it("has no retry button without a retry", () => {
    show({ failed: true, error: new Error("x") });
    expect(screen.queryByRole("button")).toBeNull();
  });

  it.each([
    ["no data yet", { rows: 3 }, 3],
    ["data but still loading", { data: ["a"], loading: true }, 5],
  ])("shows a skeleton: %s", (_name, props, bars) => {
    const { container } = show(props);
    expect(container.querySelectorAll(".skeleton-bar")).toHaveLength(bars);
    expect(container.querySelector("ul")).toBeNull();
  });

  it("hands the data to the content once it is in", () => {
    show({ data: ["Panadol", "Brufen"] });
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual(["Panadol", "Brufen"]);
  });

  it("shows the empty state in place of the content, but not a false one", () => {
    show({ data: [], empty: <p>Nothing here</p> });
    expect(screen.getByText("Nothing here")).toBeTruthy();
    cleanup();
    const { container } = show({ data: ["a"], empty: false });
    expect(container.querySelector("li")?.textContent).toBe("a");
  });

  it("wraps the error and the skeleton through frame, told which it is", () => {
    const frame = (block: ReactNode, kind: "error" | "loading") => <section data-kind={kind}>{block}</section>;
    const { container, rerender } = render(<LoadState failed={false} error={null} frame={frame} />);
    expect(container.querySelector("section[data-kind=loading] .skeleton")).not.toBeNull();
    rerender(<LoadState failed error={new Error("x")} frame={frame} box="page" />);
    expect(container.querySelector("section[data-kind=error] > .page > .callout")).not.toBeNull();
  });

  it("renders nothing once loaded when it has no content", () => {
    const { container } = render(<LoadState failed={false} error={null} loading={false} />);
    expect(container.innerHTML).toBe("");
  });
});
