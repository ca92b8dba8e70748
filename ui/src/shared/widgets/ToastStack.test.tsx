import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store";
import { KEEP_CLEAR, ToastStack, toastBottom } from "./ToastStack";

const box = (left: number, top: number, right: number, bottom: number) => ({ left, top, right, bottom });

describe("where the toast column sits", () => {
  // A 1366 × 820 window: the column spans x 930–1350.
  it.each([
    ["no bars", [], 16],
    ["a bar along the bottom under the column", [box(568, 740, 1318, 788)], 88],
    ["the higher of two bars", [box(568, 740, 1318, 788), box(900, 700, 1300, 730)], 128],
    ["a bar left of the column", [box(250, 740, 900, 788)], 16],
    ["a bar in the upper half", [box(900, 60, 1300, 400)], 16],
    ["a bar below the window", [box(900, 830, 1300, 870)], 16],
    ["a bar that is not drawn", [box(0, 0, 0, 0)], 16],
  ])("%s", (_name, bars, bottom) => {
    expect(toastBottom(1366, 820, bars)).toBe(bottom);
  });

  it("uses the whole width of a window narrower than the column", () => {
    expect(toastBottom(400, 600, [box(10, 540, 80, 580)])).toBe(68);
  });
});

afterEach(() => {
  cleanup();
  useAppStore.setState({ toasts: [] });
});

describe("the toast stack", () => {
  it("rises above a marked action bar while a toast shows", async () => {
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(1366);
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(820);
    render(
      <>
        <div data-testid="bar" {...{ [KEEP_CLEAR]: "" }} />
        <ToastStack />
      </>,
    );
    vi.spyOn(screen.getByTestId("bar"), "getBoundingClientRect").mockReturnValue(
      { left: 568, top: 740, right: 1318, bottom: 788, width: 750, height: 48, x: 568, y: 740, toJSON: () => ({}) } as DOMRect,
    );
    const column = document.querySelector(".toasts") as HTMLElement;
    expect(column.style.bottom).toBe("16px");
    act(() => useAppStore.getState().toast("Saved."));
    await vi.waitFor(() => expect(column.style.bottom).toBe("88px"));
    expect(screen.getByRole("status").textContent).toBe("Saved.");
  });
});
