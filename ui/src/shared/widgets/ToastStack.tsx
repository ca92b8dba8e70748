import { CircleCheck, CircleExclamationPoint, Info, TriangleExclamationPoint } from "lucide-react";
import { useEffect, useState } from "react";
import { useAppStore, type ToastKind } from "../store";

const ICONS: Record<ToastKind, typeof Info> = {
  ok: CircleCheck,
  warn: TriangleExclamationPoint,
  err: CircleExclamationPoint,
  info: Info,
};

/** Rows of primary actions carry this attribute; toasts never sit on them. */
export const KEEP_CLEAR = "data-keep-clear";

const EDGE = 16;
const COLUMN = 420;
const GAP = 8;

type Box = { left: number; right: number; top: number; bottom: number };

/**
 * Distance of the toast column from the window's bottom edge: the usual 16 px,
 * or enough to clear every marked bar in the lower half of the window that
 * reaches under the column.
 */
export function toastBottom(width: number, height: number, bars: Box[]): number {
  const colLeft = Math.max(0, width - EDGE - COLUMN);
  const colRight = width - EDGE;
  let bottom = EDGE;
  for (const b of bars) {
    if (b.right <= b.left || b.bottom <= b.top) continue; // not drawn
    if (b.right <= colLeft || b.left >= colRight) continue; // beside the column
    if (b.top >= height || b.bottom <= height / 2) continue; // off screen or high up
    bottom = Math.max(bottom, height - b.top + GAP);
  }
  return bottom;
}

function measure(): number {
  const bars = [...document.querySelectorAll(`[${KEEP_CLEAR}]`)].map((el) => el.getBoundingClientRect());
  return toastBottom(window.innerWidth, window.innerHeight, bars);
}

// Bars come and go and scroll while toasts show, so follow them frame by frame
// for as long as there is a toast; nothing runs otherwise.
function useToastBottom(active: boolean): number {
  const [bottom, setBottom] = useState(EDGE);
  useEffect(() => {
    if (!active) return;
    let frame = 0;
    const tick = () => {
      setBottom(measure());
      frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(tick) : 0;
    };
    tick();
    return () => {
      if (frame) cancelAnimationFrame(frame);
    };
  }, [active]);
  return bottom;
}

export function ToastStack() {
  const toasts = useAppStore((s) => s.toasts);
  const dismiss = useAppStore((s) => s.dismissToast);
  const bottom = useToastBottom(toasts.length > 0);
  return (
    <div className="toasts" aria-live="polite" style={{ bottom }}>
      {toasts.map((t) => {
        const Icon = ICONS[t.kind];
        return (
          <div key={t.id} className={`toast toast-${t.kind}`} role={t.kind === "err" ? "alert" : "status"}>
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
