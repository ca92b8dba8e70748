// Transfers between branches: the list (read again every 20 s), sending a new one, receiving and cancelling.
import { useState } from "react";
import { ArrowDownLeft, ArrowLeftRight, ArrowUpRight, Plus } from "lucide-react";
import { formatMoney, formatWhen } from "../shared/format";
import { usePermissions } from "../shared/store";
import { Badge, Button, Callout, EmptyState } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { StockTabs } from "../products";
import { useBranches, useTransfers } from "./queries";
import { branchSides, headerText, incomingCount, incomingText, transferBadge } from "./transfers";
import { NewTransferDialog } from "./transfer/NewTransferDialog";
import { TransferDrawer } from "./transfer/TransferDrawer";
import "../products/products.css";
import "./purchases.css";

export function TransfersScreen() {
  const can = usePermissions();
  const list = useTransfers();
  const branches = useBranches();
  const [openId, setOpenId] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const { here, others } = branchSides(branches.data ?? []);
  const rows = list.data;
  const incoming = incomingCount(rows ?? []);
  const profit = can("view_profit");
  const onlyOne = !!branches.data && others.length === 0;

  const newButton = (
    <Button variant="primary" disabled={others.length === 0} onClick={() => setSending(true)}>
      <Plus size={16} aria-hidden />
      New transfer
    </Button>
  );

  return (
    <div className="page">
      <header className="row-between">
        <div>
          <h1>Transfers</h1>
          <p className="muted">{headerText(here)}</p>
        </div>
        {can("transfer_stock") && (
          <div className="toolbar">
            {others.length === 0 ? (
              <span className="disabled-tip" title="Add another branch first">
                {newButton}
              </span>
            ) : (
              newButton
            )}
          </div>
        )}
      </header>
      <StockTabs current="transfers" />
      {incoming > 0 && (
        <Callout kind="info" icon={<ArrowDownLeft size={18} />}>
          {incomingText(incoming)}
        </Callout>
      )}
      {onlyOne && (
        <Callout>
          Only one branch so far. To open another branch, install Tillane on a computer there and choose “Join an existing shop” with the owner’s email. The
          branch then appears here.
        </Callout>
      )}
      <div className="panel panel-scroll">
        <LoadState
          failed={list.isError && !rows}
          error={list.error}
          retry={() => list.refetch()}
          data={rows}
          rows={6}
          box="pad"
          empty={rows?.length === 0 && <EmptyState icon={<ArrowLeftRight size={32} />} title="No transfers yet" text="Send stock to another branch with New transfer." />}
        >
          {(rows) => (
            <table className="table">
              <thead>
                <tr>
                  <th>Transfer</th>
                  <th>From → To</th>
                  <th className="num">Items</th>
                  <th>Status</th>
                  {profit && <th className="num hide-860">Value at cost</th>}
                  <th className="hide-1040">Sent</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((t) => {
                  const b = transferBadge(t);
                  return (
                    <tr key={t.id} className="clickable" onClick={() => setOpenId(t.id)}>
                      <td className="mono nowrap">
                        {t.direction === "in" ? <ArrowDownLeft size={14} aria-label="In" /> : <ArrowUpRight size={14} aria-label="Out" />} {t.number}
                      </td>
                      <td>
                        {t.fromBranch} → {t.toBranch}
                      </td>
                      <td className="num">{t.items}</td>
                      <td>
                        <Badge kind={b.kind ?? undefined}>{b.label}</Badge>
                      </td>
                      {profit && <td className="num hide-860">{formatMoney(Math.round(t.value ?? 0))}</td>}
                      <td className="hide-1040">
                        {formatWhen(t.createdAt)}
                        {t.createdBy ? " · " + t.createdBy : ""}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          )}
        </LoadState>
      </div>
      <TransferDrawer id={openId} onClose={() => setOpenId(null)} />
      {sending && <NewTransferDialog others={others} onClose={() => setSending(false)} />}
    </div>
  );
}
