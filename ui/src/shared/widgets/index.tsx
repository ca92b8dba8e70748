// The shared controls every screen is built from.
import { useId, type ButtonHTMLAttributes, type InputHTMLAttributes, type ReactNode } from "react";
import { CircleExclamationPoint, Info, LoaderCircle, Search, TriangleExclamationPoint, CircleCheck } from "lucide-react";
import { errorText } from "../errors";

type ButtonVariant = "default" | "primary" | "ghost" | "danger" | "danger-solid";

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type"> {
  variant?: ButtonVariant;
  size?: "sm" | "lg";
  icon?: boolean;
  busy?: boolean;
  type?: "button" | "submit";
}

export function Button({ variant = "default", size, icon, busy, disabled, type = "button", className, children, ...rest }: ButtonProps) {
  const cls = ["btn", `btn-${variant}`, size ? `btn-${size}` : "", icon ? "btn-icon" : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <button type={type} className={cls} disabled={disabled || busy} aria-busy={busy || undefined} {...rest}>
      {busy && <LoaderCircle className="spin" size={16} aria-hidden />}
      {children}
    </button>
  );
}

export type BadgeKind = "ok" | "warn" | "danger" | "info" | "accent" | "rx" | "ctrl";

export function Badge({ kind, title, children }: { kind?: BadgeKind; title?: string; children: ReactNode }) {
  return (
    <span className={"badge" + (kind ? ` badge-${kind}` : "")} title={title}>
      {children}
    </span>
  );
}

export function Segmented<T extends string>({
  value,
  options,
  onChange,
  label,
  disabled,
}: {
  value: T;
  options: [T, string][];
  onChange: (v: T) => void;
  label: string;
  disabled?: boolean;
}) {
  return (
    <div className="segmented" role="radiogroup" aria-label={label}>
      {options.map(([v, text]) => (
        <button
          key={v}
          type="button"
          role="radio"
          aria-checked={v === value}
          className={v === value ? "on" : ""}
          disabled={disabled}
          onClick={() => onChange(v)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

export function Tabs<T extends string>({
  value,
  tabs,
  onChange,
}: {
  value: T;
  tabs: [T, string, number?][];
  onChange: (v: T) => void;
}) {
  return (
    <div className="tabs" role="tablist">
      {tabs.map(([v, label, count]) => (
        <button key={v} type="button" role="tab" aria-selected={v === value} className={v === value ? "on" : ""} onClick={() => onChange(v)}>
          {label}
          {count !== undefined && <span className="tab-count">{count}</span>}
        </button>
      ))}
    </div>
  );
}

export function Field({
  label,
  hint,
  error,
  className,
  children,
}: {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  className?: string;
  children: (id: string) => ReactNode;
}) {
  const id = useId();
  return (
    <div className={"field" + (className ? " " + className : "")}>
      <label htmlFor={id}>{label}</label>
      {children(id)}
      {error ? <div className="field-error">{error}</div> : hint ? <div className="field-hint">{hint}</div> : null}
    </div>
  );
}

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  invalid?: boolean;
  warn?: boolean;
}

export function Input({ invalid, warn, className, ...rest }: InputProps) {
  const cls = ["input", invalid ? "invalid" : "", warn ? "warn" : "", className ?? ""].filter(Boolean).join(" ");
  return <input autoComplete="off" className={cls} aria-invalid={invalid || undefined} {...rest} />;
}

/** A list's search field with its magnifier; `label` names it for screen readers. */
export function SearchBox({ label, value, onChange, ...rest }: { label: string; value: string; onChange: (text: string) => void } & Omit<InputProps, "value" | "onChange">) {
  return (
    <div className="search-input">
      <Search size={16} aria-hidden />
      <Input aria-label={label} value={value} onChange={(e) => onChange(e.target.value)} {...rest} />
    </div>
  );
}

/** Keeps only digits while typing (PIN fields). */
export function digitsOnly(text: string, max = 6): string {
  return text.replace(/\D/g, "").slice(0, max);
}

/** A PIN field: hidden, number keypad, keeps at most `max` digits of what is typed. */
export function PinInput({
  onChange,
  max,
  className,
  ...rest
}: Omit<InputProps, "type" | "inputMode" | "onChange"> & { onChange: (digits: string) => void; max?: number }) {
  return (
    <Input
      {...rest}
      type="password"
      inputMode="numeric"
      className={"mono" + (className ? " " + className : "")}
      onChange={(e) => onChange(digitsOnly(e.target.value, max))}
    />
  );
}

export function MoneyInput({
  value,
  onChange,
  id,
  big,
  autoFocus,
  placeholder,
}: {
  value: string;
  onChange: (v: string) => void;
  id?: string;
  big?: boolean;
  autoFocus?: boolean;
  placeholder?: string;
}) {
  return (
    <div className={"money-input" + (big ? " big" : "")}>
      <span className="money-prefix">Rs</span>
      <input
        id={id}
        className="input num"
        inputMode="decimal"
        autoComplete="off"
        autoFocus={autoFocus}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(moneyChars(e.target.value))}
      />
    </div>
  );
}

/** What a money field keeps of typed text: digits, "." and ",". */
export function moneyChars(text: string): string {
  return text.replace(/[^0-9.,]/g, "");
}

export function Toggle({ on, onChange, label, disabled }: { on: boolean; onChange: (v: boolean) => void; label: string; disabled?: boolean }) {
  return (
    <button type="button" role="switch" aria-checked={on} aria-label={label} className={"toggle" + (on ? " on" : "")} disabled={disabled} onClick={() => onChange(!on)}>
      <span className="toggle-knob" />
    </button>
  );
}

export function EmptyState({ icon, title, text, action }: { icon?: ReactNode; title: ReactNode; text?: ReactNode; action?: ReactNode }) {
  return (
    <div className="empty">
      {icon && <div className="empty-icon">{icon}</div>}
      <h3>{title}</h3>
      {text && <p>{text}</p>}
      {action && <div className="empty-actions">{action}</div>}
    </div>
  );
}

export function Callout({
  kind,
  icon,
  children,
  action,
}: {
  kind?: "info" | "warn" | "danger" | "ok";
  icon?: ReactNode;
  children: ReactNode;
  action?: ReactNode;
}) {
  const shown =
    icon ??
    (kind === "warn" ? <TriangleExclamationPoint size={18} /> : kind === "danger" ? <CircleExclamationPoint size={18} /> : kind === "ok" ? <CircleCheck size={18} /> : <Info size={18} />);
  return (
    <div className={"callout" + (kind ? ` callout-${kind}` : "")}>
      <span className="callout-icon">{shown}</span>
      <div className="callout-text">{children}</div>
      {action && <div className="callout-action">{action}</div>}
    </div>
  );
}

export function skeletonWidth(i: number): number {
  return 90 - ((13 * i) % 35);
}

export function Skeleton({ rows = 5 }: { rows?: number }) {
  return (
    <div className="skeleton" aria-busy="true">
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className="skeleton-bar" style={{ width: `${skeletonWidth(i)}%` }} />
      ))}
    </div>
  );
}

export function LoadError({ error, retry }: { error: unknown; retry?: () => void }) {
  return (
    <Callout
      kind="danger"
      action={
        retry ? (
          <Button size="sm" onClick={retry}>
            Try again
          </Button>
        ) : undefined
      }
    >
      <strong>Couldn't load this.</strong> {errorText(error)}
    </Callout>
  );
}

export function Kbd({ children }: { children: ReactNode }) {
  return <kbd className="kbd">{children}</kbd>;
}

export function Avatar({ text, size }: { text: string; size?: "lg" | "xl" }) {
  return <span className={"avatar" + (size ? ` avatar-${size}` : "")}>{text}</span>;
}
