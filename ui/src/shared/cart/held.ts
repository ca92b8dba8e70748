// Holding the bill in progress, so another can be started: the till and the
// prescriptions' dispensing both do it.
import type { HeldPayload } from "./types";
import { invokeCommand as call } from "../api";

/** Typed as the program answers. */
export const cartCommands = {
  holdSale: (label: string, customerId: string | null | undefined, payload: HeldPayload) => call<string>("hold_sale", { label, customerId, payload }),
};
