import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { KeyboardEvent, ReactNode } from "react";
import { useFocusReturn } from "./focusReturn";

export function Modal({
  open,
  onClose,
  title,
  sub,
  children,
  footer,
  wide,
  extraWide,
  closable = true,
  onKeyDown,
  initialFocus,
}: {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  sub?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
  extraWide?: boolean;
  closable?: boolean;
  onKeyDown?: (e: KeyboardEvent<HTMLDivElement>) => void;
  /** Selector of the control that takes the focus on opening, even when the screen behind grabbed it first. */
  initialFocus?: string;
}) {
  const cls = "modal" + (extraWide ? " modal-xwide" : wide ? " modal-wide" : "");
  const focus = useFocusReturn(open);
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && closable && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="modal-dim" />
        <Dialog.Content
          ref={focus.ref}
          className={cls}
          aria-describedby={undefined}
          onCloseAutoFocus={focus.onCloseAutoFocus}
          onKeyDown={onKeyDown}
          onOpenAutoFocus={(e) => {
            const target = initialFocus ? (e.currentTarget as HTMLElement).querySelector<HTMLElement>(initialFocus) : null;
            if (!target) return;
            e.preventDefault();
            target.focus();
          }}
          onEscapeKeyDown={(e) => !closable && e.preventDefault()}
          onPointerDownOutside={(e) => !closable && e.preventDefault()}
          onInteractOutside={(e) => !closable && e.preventDefault()}
        >
          {title ? (
            <div className="modal-head">
              <div>
                <Dialog.Title className="modal-title">{title}</Dialog.Title>
                {sub && <div className="modal-sub">{sub}</div>}
              </div>
              {closable && (
                <Dialog.Close className="btn btn-ghost btn-icon btn-sm" aria-label="Close">
                  <X size={16} />
                </Dialog.Close>
              )}
            </div>
          ) : (
            <Dialog.Title className="sr-only">Dialog</Dialog.Title>
          )}
          <div className="modal-body">{children}</div>
          {footer && (
            <div className="modal-foot" data-keep-clear="">
              {footer}
            </div>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function Drawer({
  open,
  onClose,
  title,
  sub,
  children,
  footer,
}: {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  sub?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
}) {
  const focus = useFocusReturn(open);
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="drawer-dim" />
        <Dialog.Content ref={focus.ref} className="drawer" aria-describedby={undefined} onCloseAutoFocus={focus.onCloseAutoFocus}>
          <div className="drawer-head">
            <div>
              <Dialog.Title className="drawer-title">{title}</Dialog.Title>
              {sub && <div className="modal-sub">{sub}</div>}
            </div>
            <Dialog.Close className="btn btn-ghost btn-icon btn-sm" aria-label="Close">
              <X size={16} />
            </Dialog.Close>
          </div>
          <div className="drawer-body">{children}</div>
          {footer && (
            <div className="modal-foot" data-keep-clear="">
              {footer}
            </div>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
