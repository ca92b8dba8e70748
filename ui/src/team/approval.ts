import { CommandError } from "../shared/api";
import { useAppStore } from "../shared/store";
import type { Approval } from "../shared/types";

/**
 * Runs `call` without an approval; when the back end asks for one, asks for
 * an approver's PIN and runs it once more with it. Cancelling gives null.
 */
export async function withApproval<T>(permission: string, call: (approval: Approval | null) => Promise<T>): Promise<T | null> {
  try {
    return await call(null);
  } catch (e) {
    if (!(e instanceof CommandError) || e.code !== "approval_required") throw e;
    const answer = await useAppStore.getState().requestApproval(e.text, permission);
    if (!answer) return null;
    return call(answer);
  }
}
