import { CircleAlert, Info, TriangleAlert, Bell } from "lucide-react";
import type { Severity } from "./home";

/** The small coloured mark in front of an alert. */
export function AlertMark({ severity }: { severity: Severity }) {
  const cls = "alert-mark" + (severity ? ` alert-${severity}` : "");
  const Icon = severity === "danger" ? CircleAlert : severity === "warn" ? TriangleAlert : severity === "info" ? Info : Bell;
  return (
    <span className={cls} aria-hidden>
      <Icon size={16} />
    </span>
  );
}
