export function Logo({ size = 22 }: { size?: number }) {
  return (
    <span className="logo" style={{ width: size, height: size, fontSize: size * 0.6 }} aria-hidden>
      T
    </span>
  );
}

/** The logo and name: title-bar size, or `large` on the set-up and sign-in screens. */
export function Brand({ large }: { large?: boolean }) {
  return (
    <span className={large ? "brand brand-lg" : "brand"}>
      <Logo size={large ? 30 : undefined} />
      <span className="brand-name">Tillane</span>
    </span>
  );
}
