// The body of anything that shows what a query read: its load error, a skeleton while it loads, an empty state, or the content.
import type { ReactNode } from "react";
import { LoadError, Skeleton } from "./index";

export interface LoadStateProps<T> {
  /** Show the load error in place of everything else. */
  failed: boolean;
  error: unknown;
  retry?: () => void;
  /** What was read; the content gets it once it is in. */
  data?: T | null;
  /** Nothing to show yet: a skeleton of `rows` bars. Defaults to `data` being absent. */
  loading?: boolean;
  rows?: number;
  /** Class of a box around the error and the skeleton ("pad" inside a scrolling panel, "page" for a whole screen). */
  box?: string;
  /** For layouts `box` can't express: wraps the error or the skeleton. */
  frame?: (block: ReactNode, kind: "error" | "loading") => ReactNode;
  /** Shown in place of the content when given (anything but null, undefined or false). */
  empty?: ReactNode;
  /** The content, called only once nothing is loading; without it the block only shows the error or the skeleton. */
  children?: (data: NonNullable<T>) => ReactNode;
}

export function LoadState<T = unknown>({ failed, error, retry, data, loading, rows, box, frame, empty, children }: LoadStateProps<T>) {
  const framed = (block: ReactNode, kind: "error" | "loading") => {
    const inBox = box ? <div className={box}>{block}</div> : block;
    return frame ? frame(inBox, kind) : inBox;
  };
  if (failed) return framed(<LoadError error={error} retry={retry} />, "error");
  if (loading ?? (data === undefined || data === null)) return framed(<Skeleton rows={rows} />, "loading");
  if (empty !== undefined && empty !== null && empty !== false) return empty;
  return children ? children(data as NonNullable<T>) : null;
}
