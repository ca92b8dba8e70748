import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setKeyForTests } from "../shared/channel";
import { makeQueryClient } from "../shared/queryClient";
import { useAppStore } from "../shared/store";
import { ApprovalDialog } from "./ApprovalDialog";

const initial = useAppStore.getState();

function mount(approvers: [string, string][]) {
  vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify(approvers), { status: 200 })));
  render(
    <QueryClientProvider client={makeQueryClient()}>
      <ApprovalDialog />
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  useAppStore.setState(initial, true);
  setKeyForTests("k");
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  setKeyForTests(null);
});

describe("approval dialog", () => {
  it("chooses the first approver and approves with a PIN of at least four digits", async () => {
    mount([
      ["m1", "Imran Qureshi · Manager"],
      ["o1", "Ayesha Khan · Owner"],
    ]);
    let answer: unknown = "pending";
    await act(async () => {
      void useAppStore
        .getState()
        .requestApproval("A manager's PIN is needed to refund a sale.", "refund")
        .then((a) => (answer = a));
    });
    await act(async () => {});
    expect(screen.getByText("A manager's PIN is needed to refund a sale.")).toBeTruthy();
    await vi.waitFor(() => expect((screen.getByLabelText("Approved by") as HTMLSelectElement).value).toBe("m1"));
    const approve = screen.getByRole("button", { name: /Approve/ }) as HTMLButtonElement;
    const pin = screen.getByLabelText("Their PIN") as HTMLInputElement;
    fireEvent.change(pin, { target: { value: "12a" } });
    expect(pin.value).toBe("12");
    expect(approve.disabled).toBe(true);
    fireEvent.change(pin, { target: { value: "1357" } });
    expect(approve.disabled).toBe(false);
    await act(async () => fireEvent.keyDown(pin, { key: "Enter" }));
    expect(answer).toEqual({ userId: "m1", pin: "1357" });
    expect(useAppStore.getState().approval).toBeNull();
  });

  it("says nobody can approve when the list is empty, and cancelling answers null", async () => {
    mount([]);
    let answer: unknown = "pending";
    await act(async () => {
      void useAppStore
        .getState()
        .requestApproval("Your role can't refund a sale. A manager can approve it with their PIN.", "refund")
        .then((a) => (answer = a));
    });
    await act(async () => {});
    expect(await screen.findByText("Nobody on the team can approve this. The owner can change roles in Team & access.")).toBeTruthy();
    expect((screen.getByRole("button", { name: /Approve/ }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })));
    expect(answer).toBeNull();
  });
});
