// The join-shop wizard: the owner's cloud sign-in, the branch and name of
// this computer, then the download of the shop.
import { Download, Store } from "lucide-react";
import { useState } from "react";
import { api } from "../shared/api";
import { showError } from "../shared/errors";
import { showToast, useAppStore } from "../shared/store";
import { Button, Callout, Field, Input } from "../shared/widgets";
import { WizardFrame } from "../shared/widgets/WizardFrame";
import { afterFind, EMPTY_JOIN, firstBranch, JOIN_STEPS, joinInput, mayFind, mayJoin, NEW_BRANCH, NO_SHOP_TEXT, type FoundShop, type JoinForm } from "./cloud";
import "./cloud.css";
import { cloudCommands } from "./queries";

/** `onBack` leaves for the set-up wizard; without it (a half-joined computer) there is no way back. */
export function JoinShop({ onBack }: { onBack?: () => void }) {
  const online = useAppStore((s) => s.online);
  const [step, setStep] = useState(0);
  const [busy, setBusy] = useState(false);
  const [f, setF] = useState<JoinForm>(EMPTY_JOIN);
  const [shops, setShops] = useState<FoundShop[]>([]);
  const set = (patch: Partial<JoinForm>) => setF((cur) => ({ ...cur, ...patch }));
  const shop = shops.find((s) => s.id === f.business);

  const find = async () => {
    setBusy(true);
    try {
      const found = (await cloudCommands.joinFindShops(f.email, f.password));
      if (found.length === 0) {
        showToast(NO_SHOP_TEXT, "info");
        return;
      }
      setShops(found);
      setF((cur) => afterFind(cur, found));
      setStep(1);
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };

  const join = async () => {
    setStep(2);
    setBusy(true);
    try {
      await cloudCommands.joinShop(joinInput(f, shops));
      const status = await api.setupStatus();
      useAppStore.getState().setStatus(status);
      showToast(`This computer is now part of ${shop?.name ?? ""}. Sign in with your PIN.`);
    } catch (e) {
      showError(e);
      setStep(1);
    } finally {
      setBusy(false);
    }
  };

  return (
    <WizardFrame
      steps={JOIN_STEPS}
      step={step}
      note="Every computer keeps its own full copy and keeps selling without internet. Changes travel between them through the cloud whenever they are online."
      actions={
        step < 2 && (
          <>
            {(step === 1 || onBack) && (
              <Button onClick={() => (step === 1 ? setStep(0) : onBack?.())} disabled={busy}>
                Back
              </Button>
            )}
            <span className="grow" />
            {step === 0 ? (
              <Button variant="primary" size="lg" busy={busy} disabled={!mayFind(f, online)} onClick={() => void find()}>
                Continue
              </Button>
            ) : (
              <Button variant="primary" size="lg" busy={busy} disabled={!mayJoin(f)} onClick={() => void join()}>
                Join and download
              </Button>
            )}
          </>
        )
      }
    >
      {step === 0 && (
        <>
          <h1>Join an existing shop</h1>
          <p className="muted">
            Sign in with the owner’s cloud account, the one used in Settings › Sync &amp; cloud on the first computer. This computer then gets the same products, customers, suppliers and staff.
          </p>
          <div className="form-grid">
            <Field label="Owner email">
              {(id) => <Input id={id} type="email" autoFocus value={f.email} onChange={(e) => set({ email: e.target.value })} />}
            </Field>
            <Field label="Password" hint="The cloud password, not a PIN">
              {(id) => (
                <Input
                  id={id}
                  type="password"
                  value={f.password}
                  onChange={(e) => set({ password: e.target.value })}
                  onKeyDown={(e) => {
                    if (e.key === "Enter" && !busy) void find();
                  }}
                />
              )}
            </Field>
          </div>
          {!online && <Callout kind="info">Joining needs the internet. After that this computer works offline like the first one.</Callout>}
        </>
      )}
      {step === 1 && (
        <>
          <h1>Where is this computer?</h1>
          <p className="muted">Computers in the same branch share stock and see each other’s sales. A new branch keeps its own stock; send stock to it with Transfers.</p>
          {shops.length > 1 ? (
            <Field label="Business">
              {(id) => (
                <select
                  id={id}
                  className="input select"
                  value={f.business}
                  onChange={(e) => set({ business: e.target.value, branch: firstBranch(shops.find((s) => s.id === e.target.value)) })}
                >
                  {shops.map((s) => (
                    <option key={s.id} value={s.id}>
                      {s.name}
                    </option>
                  ))}
                </select>
              )}
            </Field>
          ) : (
            <div className="row join-business">
              <Store size={18} aria-hidden />
              <strong>{shop?.name}</strong>
            </div>
          )}
          <div className="join-branches">
            {shop?.branches.map((b) => (
              <button key={b.id} type="button" className={"type-card" + (f.branch === b.id ? " on" : "")} aria-pressed={f.branch === b.id} onClick={() => set({ branch: b.id })}>
                <span className="type-title">{b.name}</span>
                <span className="type-desc muted">Another counter in this branch</span>
              </button>
            ))}
            <button type="button" className={"type-card" + (f.branch === NEW_BRANCH ? " on" : "")} aria-pressed={f.branch === NEW_BRANCH} onClick={() => set({ branch: NEW_BRANCH })}>
              <span className="type-title">A new branch</span>
              <span className="type-desc muted">This computer opens another branch</span>
            </button>
          </div>
          <div className="form-grid">
            {f.branch === NEW_BRANCH && (
              <Field label="New branch name" hint="Use the area name, e.g. DHA">
                {(id) => <Input id={id} autoFocus value={f.newBranch} onChange={(e) => set({ newBranch: e.target.value })} />}
              </Field>
            )}
            <Field label="Name for this computer" hint="Shown to the owner, e.g. Counter 2">
              {(id) => <Input id={id} value={f.computerName} onChange={(e) => set({ computerName: e.target.value })} />}
            </Field>
          </div>
        </>
      )}
      {step === 2 && (
        <>
          <h1>Downloading your shop</h1>
          <p className="muted">Products, customers, suppliers, staff and this branch’s stock are coming down. A large shop can take a few minutes; keep this window open.</p>
          <Callout kind="info" icon={<Download size={18} />}>
            {busy ? "Downloading…" : "Done."}
          </Callout>
        </>
      )}
    </WizardFrame>
  );
}
