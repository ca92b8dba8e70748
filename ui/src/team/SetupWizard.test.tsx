// The first screen offers to join an existing shop.
import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { queryClient } from "../shared/queryClient";
import { useAppStore } from "../shared/store";
import { SetupWizard } from "./SetupWizard";

const initial = useAppStore.getState();
const mount = (node: React.ReactNode) => render(<QueryClientProvider client={queryClient}>{node}</QueryClientProvider>);

beforeEach(() => {
  useAppStore.setState({ ...initial, toasts: [], online: true }, true);
  queryClient.clear();
});
afterEach(() => cleanup());

describe("the first screen", () => {
  const status = { initialized: false, businessName: null, branchName: null, vertical: null, deviceId: "d", pinLength: 4 };
  it("opens the join wizard and Back returns to the set-up", () => {
    useAppStore.setState({ status: { ...status, joining: false } });
    mount(<SetupWizard />);
    fireEvent.click(screen.getByText("Join an existing shop"));
    expect(screen.getByText("Owner sign-in")).toBeTruthy();
    fireEvent.click(screen.getByText("Back"));
    expect(screen.getByText("What kind of shop is this?")).toBeTruthy();
  });
  it("a half-joined computer is offered only to finish joining", () => {
    useAppStore.setState({ status: { ...status, joining: true } });
    mount(<SetupWizard />);
    expect(screen.getByText("Owner sign-in")).toBeTruthy();
    expect(screen.queryByText("Back")).toBeNull();
    expect(screen.queryByText("What kind of shop is this?")).toBeNull();
  });
});
