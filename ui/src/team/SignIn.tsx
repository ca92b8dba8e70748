import { useQuery } from "@tanstack/react-query";
import { Delete } from "lucide-react";
import { useEffect, useState } from "react";
import { api } from "../shared/api";
import { errorText } from "../shared/errors";
import { initials } from "../shared/format";
import { useAppStore } from "../shared/store";
import type { LoginUser } from "../shared/types";
import { Avatar } from "../shared/widgets";
import { LoadState } from "../shared/widgets/LoadState";
import { Brand } from "../shared/frame/Brand";
import { WindowBar } from "../shared/frame/WindowButtons";
import { teamKeys } from "./queries";
import { pinLengthOf } from "./roles";
import { addDigit, clockText, completeSignIn, dateText, lockoutLines, lockoutOf, noteFailure, secondsLeft, type Lockout } from "./signIn";
import { teamCommands } from "./queries";

function Clock() {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const t = setInterval(() => setNow(new Date()), 15_000);
    return () => clearInterval(t);
  }, []);
  return (
    <div className="signin-clock">
      <div className="signin-time">{clockText(now)}</div>
      <div className="signin-date">{dateText(now)}</div>
    </div>
  );
}

function LockoutText({ lock, now }: { lock: Lockout; now: number }) {
  const [first, second] = lockoutLines(lock.message, secondsLeft(lock.until, now));
  return (
    <>
      {first}
      {second && <span className="pin-wait">{second}</span>}
    </>
  );
}

function PinPad({ user, onSwitch }: { user: LoginUser; onSwitch: () => void }) {
  const status = useAppStore((s) => s.status);
  const boxes = pinLengthOf(status);
  const [digits, setDigits] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [lock, setLock] = useState<Lockout | null>(() => lockoutOf(user.id));
  const [now, setNow] = useState(() => Date.now());

  // While locked out, tick the countdown and open the keypad when it ends.
  useEffect(() => {
    if (!lock) return;
    const tick = () => {
      const t = Date.now();
      setNow(t);
      if (t >= lock.until) {
        setLock(null);
        setError(null);
      }
    };
    tick();
    const id = setInterval(tick, 250);
    return () => clearInterval(id);
  }, [lock]);

  const locked = lock !== null;
  const add = (d: string) => {
    if (busy || locked) return;
    setError(null);
    setDigits((cur) => addDigit(cur, d, false));
  };
  const del = () => !busy && !locked && setDigits((cur) => cur.slice(0, -1));
  // With a single user the pad stays on that user, so clear it here too.
  const switchUser = () => {
    setDigits("");
    setError(null);
    onSwitch();
  };

  useEffect(() => {
    if (digits.length !== boxes || busy) return;
    setBusy(true);
    api
      .login(user.id, digits)
      .then((session) => completeSignIn(session))
      .catch((e) => {
        const text = errorText(e);
        setError(text);
        setLock(noteFailure(user.id, text));
        setDigits("");
        setBusy(false);
      });
  }, [digits, boxes, busy, user.id]);

  useEffect(() => {
    const on = (e: KeyboardEvent) => {
      if (/^\d$/.test(e.key)) {
        e.preventDefault();
        add(e.key);
      } else if (e.key === "Backspace") del();
      else if (e.key === "Escape") switchUser();
    };
    window.addEventListener("keydown", on);
    return () => window.removeEventListener("keydown", on);
  });

  return (
    <div className="pinpad">
      <Avatar text={initials(user.name)} size="xl" />
      <div className="pinpad-name">{user.name}</div>
      <div className="muted">{user.roleName} · enter your PIN</div>
      <div className="pin-boxes" aria-label={`${digits.length} digits entered`} role="img">
        {Array.from({ length: boxes }, (_, i) => (
          <span key={i} className={"pin-box" + (i < digits.length ? " filled" : "")} />
        ))}
      </div>
      <div className="pin-error" role="alert">
        {lock ? <LockoutText lock={lock} now={now} /> : (error ?? "")}
      </div>
      <div className="keypad">
        {["1", "2", "3", "4", "5", "6", "7", "8", "9"].map((d) => (
          <button key={d} type="button" className="key" disabled={locked} onClick={() => add(d)}>
            {d}
          </button>
        ))}
        <button type="button" className="key key-soft" aria-label="Delete" disabled={locked} onClick={del}>
          <Delete size={20} />
        </button>
        <button type="button" className="key" disabled={locked} onClick={() => add("0")}>
          0
        </button>
        <button type="button" className="key key-soft" onClick={switchUser}>
          Switch
        </button>
      </div>
      <div className="muted small">Type on the keyboard or tap the numbers.</div>
    </div>
  );
}

export function SignIn() {
  const status = useAppStore((s) => s.status);
  const online = useAppStore((s) => s.online);
  const users = useQuery({ queryKey: teamKeys.loginUsers, queryFn: teamCommands.loginUsers });
  const [chosen, setChosen] = useState<string | null>(null);
  const list = users.data ?? [];
  const only = list.length === 1 ? list[0].id : null;
  const userId = chosen ?? only;
  const shown = list.find((u) => u.id === userId) ?? null;

  return (
    <div className="fullscreen signin">
      <WindowBar />
      <aside className="signin-side" data-drag-region>
        <Brand large />
        <Clock />
        <div className="signin-shop">
          <div>
            {status?.businessName} · {status?.branchName}
          </div>
          <div className="muted">{online ? "Online" : "Offline · everything works"}</div>
        </div>
      </aside>
      <section className="signin-main">
        {shown ? (
          <PinPad
            key={shown.id}
            user={shown}
            onSwitch={() => setChosen(null)}
          />
        ) : (
          <div className="signin-pick">
            <h1>Who's at the counter?</h1>
            <p className="muted">Choose your name, then enter your PIN</p>
            <LoadState failed={users.isError} error={users.error} retry={() => users.refetch()} loading={users.isPending} rows={3}>
              {() => (
                <div className="user-cards">
                  {list.map((u) => (
                    <button
                      key={u.id}
                      type="button"
                      className="user-card"
                      onClick={() => setChosen(u.id)}
                    >
                      <Avatar text={initials(u.name)} size="lg" />
                      <span className="user-card-text">
                        <strong>{u.name}</strong>
                        <span className="muted">{u.roleName}</span>
                      </span>
                    </button>
                  ))}
                </div>
              )}
            </LoadState>
          </div>
        )}
      </section>
    </div>
  );
}
