// The full-window frame of the set-up and join wizards: the steps down the
// side with a note under them, the step's content, and its buttons.
import type { ReactNode } from "react";
import { Check } from "lucide-react";
import { Brand } from "../frame/Brand";
import { WindowBar } from "../frame/WindowButtons";

export function WizardFrame({
  steps,
  step,
  note,
  actions,
  children,
}: {
  steps: readonly string[];
  /** Index of the current step; earlier ones show as done. */
  step: number;
  note: ReactNode;
  /** The button row under the content; none when absent. */
  actions?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="fullscreen setup">
      <WindowBar />
      <aside className="setup-side" data-drag-region>
        <Brand large />
        <ol className="setup-steps">
          {steps.map((title, i) => (
            <li key={title} className={i === step ? "on" : i < step ? "done" : ""} aria-current={i === step ? "step" : undefined}>
              <span className="step-num">{i < step ? <Check size={14} /> : i + 1}</span>
              {title}
            </li>
          ))}
        </ol>
        <p className="setup-note muted">{note}</p>
      </aside>
      <section className="setup-main">
        <div className="setup-content">{children}</div>
        {actions && (
          <div className="setup-actions" data-keep-clear="">
            {actions}
          </div>
        )}
      </section>
    </div>
  );
}
