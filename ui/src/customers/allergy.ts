// Whether a customer's recorded allergies warn against a product's allergy class.

export function allergyMatch(allergies: string | null | undefined, allergyClass: string | null | undefined): boolean {
  const cls = (allergyClass ?? "").trim().toLowerCase();
  if (!cls || !allergies) return false;
  return allergies
    .split(/[,;/]/)
    .map((a) => a.trim().toLowerCase())
    .some((a) => a !== "" && (a.includes(cls) || cls.includes(a)));
}
