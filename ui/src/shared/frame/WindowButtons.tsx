import { Minus, Square, X } from "lucide-react";
import { shell } from "../shell";

export function WindowButtons() {
  return (
    <div className="winbtns">
      <button type="button" className="winbtn" aria-label="Minimise" title="Minimise" onClick={() => void shell.minimize()}>
        <Minus size={16} />
      </button>
      <button type="button" className="winbtn" aria-label="Maximise" title="Maximise" onClick={() => void shell.toggleMaximize()}>
        <Square size={13} />
      </button>
      <button type="button" className="winbtn winbtn-close" aria-label="Close" title="Close" onClick={() => void shell.close()}>
        <X size={17} />
      </button>
    </div>
  );
}

/** Thin transparent bar over full-window screens (sign-in, set-up). */
export function WindowBar() {
  return (
    <div className="windowbar" data-drag-region>
      <WindowButtons />
    </div>
  );
}

