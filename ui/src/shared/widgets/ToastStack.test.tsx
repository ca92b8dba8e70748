import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MAX_TOASTS, useAppStore } from "../store";
import { KEEP_CLEAR, ToastStack, placeToasts, type Box } from "./ToastStack";

const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom });
const toast = { width: 300, height: 44 };
const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe("where toasts sit", () => {
  // A 1366 × 820 window: a 300 px toast spans x 1050–1350.
  it.each([
    ["nothing in the way: the bottom corner", [], [16]],
    ["a key bar along the bottom under the toast", [box(568, 740, 1318, 788)], [88]],
    ["the higher of two stacked controls", [box(568, 740, 1318, 788), box(1100, 700, 1300, 730)], [128]],
    ["a control left of the toast", [box(250, 740, 900, 788)], [16]],
    ["a control that is not drawn", [box(0, 0, 0, 0)], [16]],
    // A dialog's footer button low on the right and a field above it: the
    // toast goes just above the footer, below the field.
    ["between a field and a footer button", [box(1200, 760, 1340, 796), box(1000, 600, 1340, 640)], [68]],
  ])("%s", (_name, obstacles, want) => {
    expect(placeToasts(1366, 820, [toast], [obstacles]).map((s) => s?.bottom)).toEqual(want);
  });

  it("stacks newer toasts lowest and older ones above, 8 px apart", () => {
    expect(placeToasts(1366, 820, [toast, toast, toast], [[]])).toEqual([16, 68, 120].map((bottom) => ({ bottom, side: "right" })));
  });

  it("sits below a control when the space above it is taken", () => {
    // The right side is full of controls from 40 px down to 700 px, a bar
    // sits at 760–804: the only free room is between them.
    const place = placeToasts(1366, 820, [toast], [[box(1000, 40, 1366, 700), box(1000, 760, 1366, 804)]]);
    expect(place).toEqual([{ bottom: 820 - 752, side: "right" }]);
  });

  it("goes to the left edge when the right side has no room", () => {
    const column = Array.from({ length: 20 }, (_, i) => box(1000, 16 + i * 40, 1366, 16 + i * 40 + 36));
    expect(placeToasts(1366, 820, [toast], [column])).toEqual([{ bottom: 16, side: "left" }]);
  });

  it("keeps clear of the next tier when a screen is all controls, and says null when even that has no room", () => {
    const rows = Array.from({ length: 20 }, (_, i) => box(0, 16 + i * 40, 1366, 16 + i * 40 + 36));
    const saveBar = box(300, 760, 1366, 804);
    expect(placeToasts(1366, 820, [toast], [[...rows, saveBar], [saveBar]])).toEqual([{ bottom: 68, side: "right" }]);
    expect(placeToasts(1366, 820, [toast], [rows])).toEqual([null]);
  });

  it("never overlaps a control or another toast in a busy 800 × 600 window", () => {
    // The till at 800 × 600: key bar, bill buttons on the right, cart controls.
    const controls = [
      box(76, 560, 500, 590),
      box(563, 396, 773, 446),
      box(563, 452, 773, 482),
      box(563, 488, 773, 518),
      box(563, 524, 773, 554),
      box(563, 560, 773, 590),
      box(450, 230, 536, 260),
    ];
    const sizes = [
      { width: 380, height: 44 },
      { width: 260, height: 64 },
      { width: 300, height: 44 },
    ];
    const place = placeToasts(800, 600, sizes, [controls]);
    const placed: Box[] = [];
    place.forEach((spot, i) => {
      if (spot === null) return;
      const left = spot.side === "right" ? 800 - 16 - sizes[i].width : 16;
      const b = box(left, 600 - spot.bottom - sizes[i].height, left + sizes[i].width, 600 - spot.bottom);
      expect(b.top).toBeGreaterThanOrEqual(16);
      for (const c of [...controls, ...placed]) expect(overlaps(b, c)).toBe(false);
      placed.push(b);
    });
    expect(placed.length).toBeGreaterThan(0);
  });
});

const initial = useAppStore.getState();
beforeEach(() => useAppStore.setState({ ...initial, toasts: [] }, true));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("the toast stack", () => {
  // jsdom lays nothing out: every toast measures 300 × 44.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockReturnValue(300);
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(44);
  });

  it(`keeps at most ${MAX_TOASTS} toasts, the oldest leaving first`, () => {
    const s = useAppStore.getState();
    for (const m of ["One.", "Two.", "Three.", "Four.", "Five."]) s.toast(m);
    expect(useAppStore.getState().toasts.map((t) => t.message)).toEqual(["Three.", "Four.", "Five."]);
  });

  it("moves a toast off the controls of the open dialog, not those of the page under it", async () => {
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(1366);
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(820);
    render(
      <>
        <button data-testid="page">Under the dialog</button>
        <div className="modal">
          <button data-testid="ok">All 5</button>
        </div>
        <ToastStack />
      </>,
    );
    const rect = (left: number, top: number, right: number, bottom: number) =>
      ({ left, top, right, bottom, width: right - left, height: bottom - top, x: left, y: top, toJSON: () => ({}) }) as DOMRect;
    vi.spyOn(screen.getByTestId("page"), "getBoundingClientRect").mockReturnValue(rect(900, 700, 1366, 820));
    vi.spyOn(screen.getByTestId("ok"), "getBoundingClientRect").mockReturnValue(rect(1200, 760, 1300, 800));
    act(() => void useAppStore.getState().toast("Saved."));
    const el = screen.getByRole("status");
    // Rests on the dialog's button; the page's control under the dimming is no obstacle.
    await vi.waitFor(() => expect(el.style.bottom).toBe(`${820 - 760 + 8}px`));
    expect(el.textContent).toBe("Saved.");
  });

  it("treats a marked action row as one block", async () => {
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
    act(() => void useAppStore.getState().toast("Saved."));
    await vi.waitFor(() => expect(screen.getByRole("status").style.bottom).toBe("88px"));
  });

  it("is dismissed by the next key press, but not by a modifier key or one the key's own action raises", () => {
    render(<ToastStack />);
    act(() => void useAppStore.getState().toast("Line removed.", "info", { label: "Undo", run: () => {} }));
    fireEvent.keyDown(window, { key: "Shift" });
    expect(useAppStore.getState().toasts).toHaveLength(1);
    // A key whose handler raises a toast: the older one goes, the new one stays.
    const raise = () => useAppStore.getState().toast("Sale held.");
    window.addEventListener("keydown", raise);
    act(() => void fireEvent.keyDown(document.body, { key: "F4" }));
    window.removeEventListener("keydown", raise);
    expect(useAppStore.getState().toasts.map((t) => t.message)).toEqual(["Sale held."]);
    act(() => void fireEvent.keyDown(document.body, { key: "a" }));
    expect(useAppStore.getState().toasts).toEqual([]);
  });

  it("keeps the toast when a key is pressed on its own button", () => {
    render(<ToastStack />);
    let undone = 0;
    act(() => void useAppStore.getState().toast("Bill cleared.", "info", { label: "Undo", run: () => undone++ }));
    const undo = screen.getByRole("button", { name: "Undo" });
    fireEvent.keyDown(undo, { key: "Enter" });
    expect(useAppStore.getState().toasts).toHaveLength(1);
    fireEvent.click(undo);
    expect(undone).toBe(1);
    expect(useAppStore.getState().toasts).toEqual([]);
  });
});
