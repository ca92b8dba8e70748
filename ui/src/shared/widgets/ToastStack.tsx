import { CircleCheck, CircleExclamationPoint, Info, TriangleExclamationPoint } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useAppStore, type ToastKind } from "../store";

const ICONS: Record<ToastKind, typeof Info> = {
  ok: CircleCheck,
  warn: TriangleExclamationPoint,
  err: CircleExclamationPoint,
  info: Info,
};

/** Rows of primary actions carry this attribute; toasts never sit on any part of them. */
export const KEEP_CLEAR = "data-keep-clear";

const EDGE = 16;
const GAP = 8;

export type Box = { left: number; right: number; top: number; bottom: number };
export type Size = { width: number; height: number };

const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

export type Spot = { bottom: number; side: "right" | "left" };

/**
 * Where each toast sits, newest first: its side and distance from the
 * window's bottom edge. Toasts keep to the right edge, as low as they can go
 * without overlapping an obstacle or a toast placed before them, so the newest
 * is lowest and older ones stack above it; when the right side has no room,
 * the left edge is tried the same way. `tiers` are obstacle lists from the
 * strictest (every control) to the least (the marked action rows): a toast
 * takes the first tier it can keep clear of, and null means none at all.
 */
export function placeToasts(width: number, height: number, sizes: Size[], tiers: Box[][]): (Spot | null)[] {
  const drawn = (b: Box) => b.right > b.left && b.bottom > b.top;
  const placed: Box[] = [];
  const lowest = (obstacles: Box[], left: number, right: number, h: number): number | null => {
    const beside = [...obstacles, ...placed].filter((b) => drawn(b) && b.left < right && b.right > left);
    // The lowest edge that rests on the window's margin, on top of an
    // obstacle, or just below one.
    const bottoms = [height - EDGE, ...beside.map((b) => b.top - GAP), ...beside.map((b) => b.bottom + GAP + h)];
    let best: number | null = null;
    for (const y of bottoms) {
      if (y > height - EDGE || y - h < EDGE || (best !== null && y <= best)) continue;
      const box = { left, right, top: y - h, bottom: y };
      if (beside.some((b) => overlaps(b, box))) continue;
      best = y;
    }
    return best;
  };
  return sizes.map(({ width: w, height: h }) => {
    const sides: [Spot["side"], number, number][] = [
      ["right", Math.max(EDGE, width - EDGE - w), width - EDGE],
      ["left", EDGE, Math.min(width - EDGE, EDGE + w)],
    ];
    for (const obstacles of tiers)
      for (const [side, left, right] of sides) {
        const y = lowest(obstacles, left, right, h);
        if (y === null) continue;
        placed.push({ left, right, top: y - h, bottom: y });
        return { bottom: height - y, side };
      }
    return null;
  });
}

const INTERACTIVE =
  'button, a[href], input, select, textarea, [role="button"], [role="tab"], [role="option"], [role="radio"], [role="checkbox"], [role="switch"], [tabindex]:not([tabindex="-1"])';
const LAYERS = ".modal, .drawer, .palette";

/** The layer people work in: the highest open dialog, drawer or palette, else the whole page. */
function topLayer(): ParentNode {
  let top: Element | null = null;
  let topZ = -Infinity;
  for (const el of document.querySelectorAll(LAYERS)) {
    const z = Number(getComputedStyle(el).zIndex) || 0;
    if (z >= topZ) {
      top = el;
      topZ = z;
    }
  }
  return top ?? document;
}

const FIELDS = "input, select, textarea";

/**
 * The obstacles toasts keep clear of, strictest first: every control of the
 * top layer (popovers open over it included); where a screen is so full of
 * controls that no place is left, its fields; at the least the marked action
 * rows.
 */
export function obstacleTiers(): Box[][] {
  const layer = topLayer();
  const boxes = (els: Element[]) => {
    const out: Box[] = [];
    for (const el of els) {
      if (el.closest(".toasts")) continue;
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.height > 0) out.push({ left: r.left, right: r.right, top: r.top, bottom: r.bottom });
    }
    return out;
  };
  const bars = boxes([...layer.querySelectorAll(`[${KEEP_CLEAR}]`)]);
  const controls = [...layer.querySelectorAll(INTERACTIVE)];
  if (layer !== document) controls.push(...document.querySelectorAll(`.popover ${INTERACTIVE}`));
  const fields = boxes(controls.filter((el) => el.matches(FIELDS)));
  return [[...boxes(controls), ...bars], [...fields, ...bars], bars];
}

const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock", "NumLock", "Fn"]);

export function ToastStack() {
  const toasts = useAppStore((s) => s.toasts);
  const dismiss = useAppStore((s) => s.dismissToast);
  const els = useRef(new Map<number, HTMLDivElement>());
  const [spots, setSpots] = useState<Record<number, Spot | null>>({});

  // Controls come and go and scroll while toasts show, so follow them frame by
  // frame for as long as there is a toast; nothing runs otherwise.
  const active = toasts.length > 0;
  useLayoutEffect(() => {
    if (!active) return;
    let frame = 0;
    const tick = () => {
      const shown = [...useAppStore.getState().toasts].reverse();
      const sizes = shown.map((t) => {
        const el = els.current.get(t.id);
        return { width: el?.offsetWidth ?? 0, height: el?.offsetHeight ?? 0 };
      });
      const place = placeToasts(window.innerWidth, window.innerHeight, sizes, obstacleTiers());
      const next: Record<number, Spot | null> = {};
      shown.forEach((t, i) => (next[t.id] = place[i]));
      setSpots((old) => (JSON.stringify(old) === JSON.stringify(next) ? old : next));
      frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(tick) : 0;
    };
    tick();
    return () => {
      if (frame) cancelAnimationFrame(frame);
    };
  }, [active, toasts]);

  // The next key press dismisses the toasts on screen (not one raised by that
  // key's own action, which runs after this listener); keys used on a toast's
  // own button and modifier keys alone leave them.
  useEffect(() => {
    if (!active) return;
    const on = (e: KeyboardEvent) => {
      if (MODIFIERS.has(e.key)) return;
      if (e.target instanceof Element && e.target.closest(".toasts")) return;
      for (const t of useAppStore.getState().toasts) dismiss(t.id);
    };
    window.addEventListener("keydown", on, true);
    return () => window.removeEventListener("keydown", on, true);
  }, [active, dismiss]);

  return (
    <div className="toasts" aria-live="polite">
      {toasts.map((t) => {
        const Icon = ICONS[t.kind];
        const spot = spots[t.id];
        return (
          <div
            key={t.id}
            ref={(el) => {
              if (el) els.current.set(t.id, el);
              else els.current.delete(t.id);
            }}
            className={`toast toast-${t.kind}`}
            role={t.kind === "err" ? "alert" : "status"}
            style={spot ? (spot.side === "right" ? { bottom: spot.bottom } : { bottom: spot.bottom, left: EDGE, right: "auto" }) : { top: -1000, visibility: "hidden" }}
          >
            <Icon size={18} className="toast-icon" aria-hidden />
            <span className="toast-msg">{t.message}</span>
            {t.action && (
              <button
                type="button"
                className="toast-action"
                onClick={() => {
                  t.action!.run();
                  dismiss(t.id);
                }}
              >
                {t.action.label}
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
