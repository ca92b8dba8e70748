// The settings section "Sync & cloud": the state of the sync, the connect
// form for the owner, the conflicts notice and disconnecting.
import { CloudOff, CloudUpload, ExternalLink, RefreshCw, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { showError } from "../shared/errors";
import { formatAgo, formatWhen } from "../shared/format";
import { queryClient } from "../shared/queryClient";
import { shell } from "../shared/shell";
import { showToast, useAppStore } from "../shared/store";
import { Badge, Button, Callout, Field, Input, Segmented, Skeleton } from "../shared/widgets";
import { Modal } from "../shared/widgets/Modal";
import type { SettingsSection } from "../shared/settings";
import { changes, CONNECT_OFFLINE, cloudKeys, mayConnect, syncState, tableName, type CloudStatus } from "./cloud";
import { useCloudStatus, useConflicts, cloudCommands } from "./queries";
import "./cloud.css";

const OFFLINE_ROWS: [string, boolean][] = [
  ["Selling, returns, holds, discounts, printing", true],
  ["Stock, receiving, adjustments, expiry, transfers", true],
  ["Customers, credit and prescriptions", true],
  ["Reports", true],
  ["Backups", true],
  ["Sales and changes from the other computers", false],
  ["Owner portal", false],
];

function invalidateCloud() {
  return queryClient.invalidateQueries({ queryKey: cloudKeys.status });
}

export function SyncConflictsNotice({ count }: { count: number }) {
  const [open, setOpen] = useState(false);
  const rows = useConflicts(open);
  return (
    <>
      <Callout
        kind="warn"
        icon={<TriangleAlert size={18} />}
        action={
          <Button size="sm" onClick={() => setOpen(true)}>
            Show
          </Button>
        }
      >
        {changes(count)} from other computers couldn’t be applied here. Usually two computers gave different products the same barcode; fix the barcode on one of them.
      </Callout>
      <Modal open={open} onClose={() => setOpen(false)} title="Changes that couldn’t be applied" wide>
        {!rows.data ? (
          <Skeleton />
        ) : (
          <table className="table">
            <tbody>
              {rows.data.map((c, i) => (
                <tr key={i}>
                  <td className="nowrap">{formatWhen(c.createdAt)}</td>
                  <td>{tableName(c.tbl)}</td>
                  <td className="muted">{c.error}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Modal>
    </>
  );
}

function StateBadge({ status, online }: { status: CloudStatus; online: boolean }) {
  if (!status.connected) return <Badge>Not connected</Badge>;
  const state = syncState(status, online);
  if (state === "synced") return <Badge kind="ok">Synced</Badge>;
  if (state === "syncing") return <Badge kind="info">Uploading {status.pending}</Badge>;
  if (state === "offline") return <Badge>Offline</Badge>;
  return <Badge kind="warn">Upload paused</Badge>;
}

function ConnectForm() {
  const online = useAppStore((s) => s.online);
  const [mode, setMode] = useState<"new" | "existing">("new");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const connect = async () => {
    setBusy(true);
    try {
      await cloudCommands.cloudConnect(email, password, mode === "new");
      setPassword("");
      void invalidateCloud();
      showToast("Connected. Your shop data is uploading now.");
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="stack cloud-connect">
      <Segmented
        value={mode}
        onChange={setMode}
        label="Cloud account"
        options={[
          ["new", "Create a cloud account"],
          ["existing", "I already have an account"],
        ]}
      />
      <div className="form-grid">
        <Field label="Email" hint="Used to sign in to the owner portal">
          {(id) => <Input id={id} type="email" placeholder="owner@yourshop.pk" value={email} onChange={(e) => setEmail(e.target.value)} />}
        </Field>
        <Field label="Password" hint={mode === "new" ? "At least 8 characters. This is not your PIN." : undefined}>
          {(id) => (
            <Input
              id={id}
              type="password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !busy) void connect();
              }}
            />
          )}
        </Field>
      </div>
      <p className="muted small">{mode === "new" ? "You may get an email to confirm the address first." : "Use the email and password you chose when creating the account."}</p>
      <div className="row">
        <Button variant="primary" busy={busy} disabled={!mayConnect(email, password, online)} onClick={() => void connect()}>
          Connect this computer
        </Button>
      </div>
      {!online && <Callout icon={<CloudOff size={18} />}>{CONNECT_OFFLINE}</Callout>}
    </div>
  );
}

export function CloudSection() {
  const query = useCloudStatus();
  const online = useAppStore((s) => s.online);
  const owner = useAppStore((s) => s.session?.roleName === "Owner");
  const [disconnectOpen, setDisconnectOpen] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const st = query.data;
  if (!st) return <Skeleton />;
  const state = syncState(st, online);

  const syncNow = async () => {
    await cloudCommands.cloudSyncNow();
    setTimeout(() => void invalidateCloud(), 1_500);
  };
  const disconnect = async () => {
    setLeaving(true);
    try {
      await cloudCommands.cloudDisconnect();
      setDisconnectOpen(false);
      void invalidateCloud();
      showToast("This computer is no longer uploading. Everything on it is unchanged.");
    } catch (e) {
      showError(e);
    } finally {
      setLeaving(false);
    }
  };

  return (
    <>
      <section className="panel">
        <div className="row-between">
          <h2>Sync &amp; cloud</h2>
          <StateBadge status={st} online={online} />
        </div>
        <p className="muted">
          This computer keeps its own complete database and never needs the internet to sell. When connected, every change is also uploaded a few seconds later, so you can see sales, stock, expiry and balances from any
          browser in the owner portal.
        </p>
        {st.connected ? (
          <div className="stack">
            <dl className="summary cloud-facts">
              <dt>Cloud account</dt>
              <dd>{st.email}</dd>
              <dt>Business</dt>
              <dd>{st.businessName}</dd>
              <dt>This computer</dt>
              <dd>
                {st.branchName} branch · bills start with <span className="mono">{st.prefix}</span>
              </dd>
              <dt>Waiting to upload</dt>
              <dd>{st.pending > 0 ? changes(st.pending) : "Nothing"}</dd>
              <dt>Last upload</dt>
              <dd>{formatAgo(st.lastSync)}</dd>
              <dt>Last download</dt>
              <dd>{st.lastPull ? formatAgo(st.lastPull) : "Not yet"}</dd>
            </dl>
            {st.conflicts > 0 && <SyncConflictsNotice count={st.conflicts} />}
            <Callout kind="info">
              To add another counter or branch, install Tillane on that computer and choose <strong>Join an existing shop</strong> on its first screen, with {st.email}. It downloads the products, customers and staff;
              staff sign in there with the PINs they already use.
            </Callout>
            {st.lastError &&
              (state === "offline" ? <Callout icon={<CloudOff size={18} />}>{st.lastError}</Callout> : <Callout kind="warn">{st.lastError}</Callout>)}
            <div className="row wrap">
              <Button onClick={() => void syncNow()}>
                <RefreshCw size={16} aria-hidden /> Sync now
              </Button>
              {/* No portal address configured for this installation: nothing to open. */}
              {(st.portalUrl ?? "").trim() !== "" && (
                <Button variant="ghost" onClick={() => void shell.openUrl(st.portalUrl)}>
                  <ExternalLink size={16} aria-hidden /> Open owner portal
                </Button>
              )}
              <span className="grow" />
              {owner && (
                <Button variant="ghost" onClick={() => setDisconnectOpen(true)}>
                  Disconnect
                </Button>
              )}
            </div>
          </div>
        ) : owner ? (
          <ConnectForm />
        ) : (
          <Callout kind="info">Only the owner can connect this computer to the cloud.</Callout>
        )}
      </section>
      <section className="panel">
        <h2>What works without internet</h2>
        <table className="table">
          <tbody>
            {OFFLINE_ROWS.map(([what, full]) => (
              <tr key={what}>
                <td>{what}</td>
                <td className="num">
                  {full ? <Badge kind="ok">Works fully</Badge> : <Badge kind="info">{what === "Owner portal" ? "Shows data up to the last upload" : "Arrive when both are online"}</Badge>}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
      <Modal
        open={disconnectOpen}
        onClose={() => setDisconnectOpen(false)}
        title="Disconnect from the cloud?"
        footer={
          <>
            <span className="grow" />
            <Button onClick={() => setDisconnectOpen(false)}>Keep connected</Button>
            <Button variant="danger-solid" busy={leaving} onClick={() => void disconnect()}>
              Disconnect
            </Button>
          </>
        }
      >
        <p>This computer stops uploading. Nothing on it is deleted, and data already in the cloud stays there. You can connect again any time.</p>
      </Modal>
    </>
  );
}

export const syncSettings: SettingsSection = { group: "Data", id: "sync", label: "Sync & cloud", shop: false, icon: CloudUpload, Body: CloudSection };
