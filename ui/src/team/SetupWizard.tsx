import { Package, FileSpreadsheet } from "lucide-react";
import { useState } from "react";
import { api } from "../shared/api";
import { built } from "../shared/backend";
import { businessIcon } from "../shared/businessIcons";
import { showError } from "../shared/errors";
import { useAppStore, showToast } from "../shared/store";
import { Badge, Button, Callout, Field, Input, PinInput } from "../shared/widgets";
import { WizardFrame } from "../shared/widgets/WizardFrame";
import { JoinShop } from "../cloud";
import { BUSINESS_TYPES, EMPTY_FORM, STEPS, canContinue, setupInput, welcomeText, type SetupForm } from "./setup";
import { teamCommands } from "./queries";

export function SetupWizard() {
  const [step, setStep] = useState(0);
  const [busy, setBusy] = useState(false);
  const [f, setF] = useState<SetupForm>(EMPTY_FORM);
  const set = (patch: Partial<SetupForm>) => setF((cur) => ({ ...cur, ...patch }));
  const last = step === STEPS.length - 1;
  const halfJoined = useAppStore((s) => !!s.status?.joining);
  const [joining, setJoining] = useState(false);

  const finish = async () => {
    setBusy(true);
    try {
      const session = await teamCommands.setupInitialize(setupInput(f));
      const status = await api.setupStatus();
      const s = useAppStore.getState();
      s.setStatus(status);
      s.setSession(session);
      s.go("home");
      showToast(welcomeText(f));
    } catch (e) {
      showError(e);
      setBusy(false);
    }
  };

  // A computer that has half joined a shop can only finish joining.
  if (built.join && (joining || halfJoined)) return <JoinShop onBack={halfJoined ? undefined : () => setJoining(false)} />;

  const typeTitle = BUSINESS_TYPES.find((t) => t.key === f.vertical)?.title ?? f.vertical;

  return (
    <WizardFrame
      steps={STEPS}
      step={step}
      note="Setup takes about two minutes. Tillane works without internet; the cloud backup and owner web portal can be connected later."
      actions={
        <>
          {step > 0 && (
            <Button onClick={() => setStep(step - 1)} disabled={busy}>
              Back
            </Button>
          )}
          <span className="grow" />
          <Button variant="primary" size="lg" busy={busy} disabled={!canContinue(step, f)} onClick={() => (last ? void finish() : setStep(step + 1))}>
            {last ? "Open Tillane" : "Continue"}
          </Button>
        </>
      }
    >
      {step === 0 && (
        <>
          <h1>What kind of shop is this?</h1>
          <p className="muted">This sets up the right screens and fields. More business types arrive as modules.</p>
          <div className="type-grid">
            {BUSINESS_TYPES.map((t) => {
              const Icon = businessIcon(t.key);
              return (
                <button
                  key={t.key}
                  type="button"
                  className={"type-card" + (f.vertical === t.key ? " on" : "") + (t.available ? "" : " dim")}
                  aria-pressed={f.vertical === t.key}
                  onClick={() =>
                    t.available ? set({ vertical: t.key }) : showToast(`${t.title} arrives as a later module. The core is already built for it.`, "info")
                  }
                >
                  <span className="type-icon">
                    <Icon size={20} />
                  </span>
                  <span className="type-title">
                    {t.title}
                    {t.key === "pharmacy" && <Badge kind="accent">Most complete</Badge>}
                    {!t.available && <Badge>Coming later</Badge>}
                  </span>
                  <span className="type-desc muted">{t.description}</span>
                </button>
              );
            })}
          </div>
          {built.join && (
            <Callout
              action={
                <Button size="sm" onClick={() => setJoining(true)}>
                  Join an existing shop
                </Button>
              }
            >
              Already using Tillane on another computer? Add this one as another counter or a new branch of the same shop.
            </Callout>
          )}
        </>
      )}
      {step === 1 && (
        <>
          <h1>Shop details</h1>
          <p className="muted">Printed on receipts. You can change these any time in Settings.</p>
          <div className="form-grid">
            <Field label="Shop name">
              {(id) => <Input id={id} autoFocus placeholder="e.g. Al-Shifa Pharmacy" value={f.businessName} onChange={(e) => set({ businessName: e.target.value })} />}
            </Field>
            <Field label="Branch name" hint="Use the area name, e.g. Gulberg">
              {(id) => <Input id={id} placeholder="e.g. Gulberg" value={f.branchName} onChange={(e) => set({ branchName: e.target.value })} />}
            </Field>
            <Field label="Address" className="span2">
              {(id) => <Input id={id} value={f.address} onChange={(e) => set({ address: e.target.value })} />}
            </Field>
            <Field label="Phone">{(id) => <Input id={id} value={f.phone} onChange={(e) => set({ phone: e.target.value })} />}</Field>
            {f.vertical === "pharmacy" && (
              <Field label="Drug sale licence no." hint="Printed on receipts and the controlled register">
                {(id) => <Input id={id} className="mono" value={f.licenseNo} onChange={(e) => set({ licenseNo: e.target.value })} />}
              </Field>
            )}
          </div>
        </>
      )}
      {step === 2 && (
        <>
          <h1>Owner account</h1>
          <p className="muted">The owner has full access. Staff get their own PIN later in Team &amp; access.</p>
          <div className="form-grid">
            <Field label="Your name">{(id) => <Input id={id} autoFocus value={f.ownerName} onChange={(e) => set({ ownerName: e.target.value })} />}</Field>
            <div />
            <Field label="PIN (4 to 6 digits)">
              {(id) => <PinInput id={id} value={f.pin} onChange={(pin) => set({ pin })} />}
            </Field>
            <Field label="Repeat PIN" error={f.pin2 !== "" && f.pin2 !== f.pin ? "The PINs don't match." : undefined}>
              {(id) => <PinInput id={id} invalid={f.pin2 !== "" && f.pin2 !== f.pin} value={f.pin2} onChange={(pin2) => set({ pin2 })} />}
            </Field>
          </div>
          <Callout kind="warn">Choose a PIN that staff can't guess. Don't use 1234 or your phone number. After 5 wrong tries the account waits one minute.</Callout>
        </>
      )}
      {step === 3 && (
        <>
          <h1>Ready to start</h1>
          <p className="muted">Everything is stored on this computer. A backup is made automatically every day.</p>
          <div className="start-cards">
            <div className="start-card">
              <Package size={20} />
              <strong>Add products as you go</strong>
              <span className="muted">Add products from Inventory, or while receiving your first supplier bill. Batches and expiry are entered once, when stock arrives.</span>
            </div>
            <div className="start-card">
              <FileSpreadsheet size={20} />
              <strong>Bring a product list</strong>
              <span className="muted">After setup, use Inventory › Import to bring your list from Excel or CSV, with stock and expiry.</span>
            </div>
          </div>
          <dl className="summary">
            <dt>Shop</dt>
            <dd>
              {f.businessName} · {f.branchName}
            </dd>
            <dt>Owner</dt>
            <dd>{f.ownerName}</dd>
            <dt>Type</dt>
            <dd>{typeTitle}</dd>
          </dl>
        </>
      )}
    </WizardFrame>
  );
}
