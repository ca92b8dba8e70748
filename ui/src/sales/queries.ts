// Query keys of the till's frame pieces.
export const salesKeys = {
  lastClosing: ["last-closing"] as const,
  shift: ["shift"] as const,
};
