import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { product } from "../testSupport";
import { useCartStore } from "../cart/cartStore";
import { makeQueryClient } from "../queryClient";
import { openUpdateDialog, UpdateDialog, updateKeys } from "./UpdateNotice";

function mountDialog() {
  const qc = makeQueryClient();
  qc.setQueryData(updateKeys.update, { version: "0.7.0", currentVersion: "0.6.0", body: null });
  qc.setQueryData(updateKeys.version, "0.6.0");
  render(
    <QueryClientProvider client={qc}>
      <UpdateDialog />
    </QueryClientProvider>,
  );
  act(() => openUpdateDialog());
}

const install = () => screen.getByRole("button", { name: "Install and restart" });
const callout = () => screen.queryByText("Finish or hold the bill on the Sell screen first.");

afterEach(() => {
  cleanup();
  act(() => useCartStore.getState().clear());
});

describe("the update dialog and the bill on the Sell screen", () => {
  it("holds back installing while the bill has lines, and lets it go once the bill is cleared", () => {
    act(() => {
      useCartStore.getState().add(product());
      useCartStore.getState().add(product({ id: "p2", name: "Brufen" }));
    });
    mountDialog();
    screen.getByRole("dialog", { name: "Tillane 0.7.0 is ready" });
    expect(callout()).not.toBeNull();
    expect((install() as HTMLButtonElement).disabled).toBe(true);

    // Holding or finishing the bill empties the cart.
    act(() => useCartStore.getState().clear());
    expect(callout()).toBeNull();
    expect((install() as HTMLButtonElement).disabled).toBe(false);
  });

  it("offers installing at once with no bill open", () => {
    mountDialog();
    expect(callout()).toBeNull();
    expect((install() as HTMLButtonElement).disabled).toBe(false);
  });
});
