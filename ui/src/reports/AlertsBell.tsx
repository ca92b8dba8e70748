// The title bar's alerts button and its list of the first six alerts.
import * as Popover from "@radix-ui/react-popover";
import { Bell } from "lucide-react";
import { useState } from "react";
import { go } from "../shared/store";
import { AlertMark } from "./AlertMark";
import { useAlerts } from "./alerts";
import { bellDot } from "./home";
import "./reports.css";

export function AlertsBell() {
  const alerts = useAlerts();
  const [open, setOpen] = useState(false);
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger className="btn btn-ghost btn-icon btn-sm bell-btn" title="Alerts" aria-label={`Alerts, ${alerts.length}`}>
        <Bell size={18} />
        {bellDot(alerts) && <span className="bell-dot" />}
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content className="popover bell-pop" align="end" sideOffset={6}>
          <div className="bell-head">
            <strong>Alerts</strong>
            <span className="muted small">{alerts.length > 0 ? `${alerts.length} need attention` : "All clear"}</span>
          </div>
          {alerts.length === 0 ? (
            <p className="muted bell-none">Nothing needs attention right now.</p>
          ) : (
            <ul className="bell-list">
              {alerts.slice(0, 6).map((a) => (
                <li key={a.key}>
                  <button
                    type="button"
                    className="bell-item"
                    onClick={() => {
                      setOpen(false);
                      go(a.route, a.params);
                    }}
                  >
                    <AlertMark severity={a.severity} />
                    <span className="alert-texts">
                      <span className="alert-title">{a.title}</span>
                      {a.sub && <span className="alert-sub">{a.sub}</span>}
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
