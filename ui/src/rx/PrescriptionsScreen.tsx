// The list of prescriptions: active, refills due, or all.
import { useState } from "react";
import { FileText, Plus } from "lucide-react";
import { formatDate, formatDayMonth, plural } from "../shared/format";
import { useDebounced } from "../shared/hooks";
import { go, useAppStore, usePermissions } from "../shared/store";
import { Badge, Button, EmptyState, SearchBox, Segmented } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { dispensePrescription } from "./dispense";
import { usePrescriptions } from "./queries";
import { RxStatusBadge } from "./RxStatusBadge";
import type { Prescription, RxTab } from "./types";
import "../products/products.css";
import "../customers/customers.css";

const TABS: [RxTab, string][] = [
  ["active", "Active"],
  ["refill", "Refill due"],
  ["all", "All"],
];

export function PrescriptionsScreen() {
  const can = usePermissions();
  const param = useAppStore((s) => s.route.params.tab);
  const [tab, setTab] = useState<RxTab>(() => TABS.find(([t]) => t === param)?.[0] ?? "active");
  const [text, setText] = useState("");
  const q = useDebounced(text.trim(), 200);
  const list = usePrescriptions(tab, q);
  const rows = list.data;

  return (
    <div className="page">
      <header className="row-between">
        <div>
          <h1>Prescriptions</h1>
          <p className="muted">Record, dispense and refill. Each prescription keeps the doctor, dosage and a photo of the slip.</p>
        </div>
        <div className="toolbar">
          <Button variant="primary" onClick={() => go("rx-edit")}>
            <Plus size={16} aria-hidden />
            New prescription
          </Button>
        </div>
      </header>
      <div className="toolbar">
        <Segmented label="Show" value={tab} options={TABS} onChange={setTab} />
        <SearchBox label="Search prescriptions" placeholder="Patient, doctor, number or medicine" value={text} onChange={setText} />
      </div>
      <div className="panel panel-scroll">
        <LoadState
          failed={list.isError && !rows}
          error={list.error}
          retry={() => list.refetch()}
          data={rows}
          rows={8}
          box="pad"
          empty={
            rows?.length === 0 && (
              tab === "refill" ? (
                <EmptyState icon={<FileText size={32} />} title="No refills due" text="Refills appear two days before a patient runs out." />
              ) : (
                <EmptyState
                  icon={<FileText size={32} />}
                  title="No prescriptions here"
                  text="Save a prescription to dispense it now and refill it later in one click."
                  action={
                    <Button variant="primary" onClick={() => go("rx-edit")}>
                      New prescription
                    </Button>
                  }
                />
              )
            )
          }
        >
          {(rows) => <RxRows rows={rows} canSell={can("sell")} />}
        </LoadState>
      </div>
    </div>
  );
}

function RxRows({ rows, canSell }: { rows: Prescription[]; canSell: boolean }) {
  return (
    <table className="table cust-table">
      <thead>
        <tr>
          <th>Patient</th>
          <th className="hide-860">Doctor</th>
          <th>Medicines</th>
          <th className="hide-1040">Written</th>
          <th>Status</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {rows.map((rx) => (
          <tr key={rx.id} onClick={() => go("rx-edit", { id: rx.id })}>
            <td>
              <div className="strong">{rx.customerName}</div>
              <div className="mono muted small">{rx.number}</div>
            </td>
            <td className="hide-860">
              <div>{rx.doctorName ?? "—"}</div>
              {rx.doctorSpecialty && <div className="muted small">{rx.doctorSpecialty}</div>}
            </td>
            <td>
              {rx.lines.map((l) => (
                <div key={l.id} className="row small">
                  <span>{l.name}</span>
                  {l.controlled && <Badge kind="ctrl">C</Badge>}
                  <span className="muted">{l.frequency === "SOS" ? "when needed" : `${l.frequency} · ${plural(l.days, "day")}`}</span>
                </div>
              ))}
            </td>
            <td className="hide-1040">{formatDate(rx.dateWritten)}</td>
            <td>
              <RxStatusBadge rx={rx} />
              {rx.nextDue && rx.status === "active" && <div className="muted small">Next {formatDayMonth(rx.nextDue)}</div>}
            </td>
            <td className="num">
              {rx.status === "active" && canSell && (
                <Button
                  size="sm"
                  variant={rx.refillDue ? "primary" : "default"}
                  onClick={(e) => {
                    e.stopPropagation();
                    void dispensePrescription(rx.id);
                  }}
                >
                  {rx.dispensed > 0 ? "Refill" : "Dispense"}
                </Button>
              )}
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
