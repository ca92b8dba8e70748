import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setKeyForTests } from "../../shared/channel";
import { makeQueryClient } from "../../shared/queryClient";
import { useAppStore } from "../../shared/store";
import { stubCommands } from "../../shared/testSupport";
import { CommandPalette } from "./CommandPalette";

const initial = useAppStore.getState();
const CASHIER = { userId: "c", name: "Bilal Ahmed", roleId: "r", roleName: "Cashier", perms: { sell: "allow" }, shiftId: null };

function mount() {
  render(
    <QueryClientProvider client={makeQueryClient()}>
      <CommandPalette />
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  useAppStore.setState({ ...initial, session: CASHIER, paletteOpen: true }, true);
  localStorage.clear();
  vi.stubGlobal("fetch", vi.fn(async () => new Response("[]", { status: 200 })));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const titles = () => screen.queryAllByRole("option").map((o) => o.querySelector(".palette-title")?.textContent);
const box = () => screen.getByPlaceholderText("Search products, generics, customers, bills or type a command") as HTMLInputElement;

describe("command palette", () => {
  it("opens with the first nine offered actions and the first one selected", () => {
    mount();
    expect(titles()).toEqual(["New sale", "New prescription", "Add customer", "Add expense", "Return items", "Lock screen", "Switch light / dark", "Go to Inventory", "Go to Expiry & batches"]);
    expect(screen.getAllByRole("option")[0].getAttribute("aria-selected")).toBe("true");
  });

  it("filters actions from the first letter, moves with the arrows and runs on Enter", async () => {
    vi.useFakeTimers();
    mount();
    fireEvent.change(box(), { target: { value: "go to" } });
    await act(async () => vi.advanceTimersByTime(150));
    expect(titles()).toEqual(["Go to Inventory", "Go to Expiry & batches", "Go to Sales history", "Go to Prescriptions", "Go to Customers", "Go to Settings"]);
    fireEvent.keyDown(box(), { key: "ArrowUp" });
    fireEvent.keyDown(box(), { key: "ArrowDown" });
    fireEvent.keyDown(box(), { key: "ArrowDown" });
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(useAppStore.getState().route.name).toBe("sales");
    expect(useAppStore.getState().paletteOpen).toBe(false);
  });

  it("opens again with an empty box and the default list, not the last search", async () => {
    vi.useFakeTimers();
    mount();
    fireEvent.change(box(), { target: { value: "go to" } });
    await act(async () => vi.advanceTimersByTime(150));
    act(() => useAppStore.getState().setPalette(false));
    await act(async () => vi.advanceTimersByTime(150));
    act(() => useAppStore.getState().setPalette(true));
    expect(box().value).toBe("");
    expect(titles()[0]).toBe("New sale");
    expect(titles()).toHaveLength(9);
  });

  it("shows what is owed to a supplier from the payable the supplier list sends", async () => {
    useAppStore.setState({ session: { ...CASHIER, perms: { suppliers: "allow" } } });
    const supplier = (id: string, name: string, payable: number) => ({
      id, name, phone: null, contactPerson: null, address: null, termsDays: 30, notes: null, payable, nextDue: null, lastPurchase: null, boughtYtd: 0,
    });
    stubCommands({
      list_suppliers: () => [supplier("s1", "Alam Traders", 150000), supplier("s2", "Alam Pharma", 0)],
      search_products: () => [],
      search_customers: () => [],
      list_sales: () => ({ rows: [], count: 0, total: 0 }),
    });
    mount();
    fireEvent.change(box(), { target: { value: "alam" } });
    expect(await screen.findByText("Alam Pharma")).toBeTruthy();
    const owed = screen.getByText("Alam Traders").closest("[role=option]")!;
    expect(owed.textContent).toMatch(/payable Rs\.? ?1,500/);
    expect(screen.getByText("Alam Pharma").closest("[role=option]")!.textContent).not.toMatch(/payable/);
  });

  it("says so when nothing matches", async () => {
    vi.useFakeTimers();
    mount();
    fireEvent.change(box(), { target: { value: "q" } });
    await act(async () => vi.advanceTimersByTime(150));
    expect(screen.getByText("No matches for “q”")).toBeTruthy();
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(useAppStore.getState().paletteOpen).toBe(true);
  });

  it("shows recent picks first with an empty box", () => {
    localStorage.setItem("tillane.palette.recent", JSON.stringify([{ key: "p-1", title: "Panadol 500mg", sub: "GSK", route: ["product", { id: "1" }] }]));
    mount();
    expect(screen.getByText("Recent")).toBeTruthy();
    expect(titles()[0]).toBe("Panadol 500mg");
    fireEvent.click(screen.getAllByRole("option")[0]);
    expect(useAppStore.getState().route).toEqual({ name: "product", params: { id: "1" } });
  });

  it("leaves out stored recent entries that are not picks", () => {
    localStorage.setItem(
      "tillane.palette.recent",
      JSON.stringify([1, null, { key: "p-2" }, { key: "p-3", title: "Brufen", route: "product" }, { key: "c-1", title: "Sara Malik", route: ["customer", { id: "1" }] }]),
    );
    mount();
    expect(titles()[0]).toBe("Sara Malik");
    expect(screen.getAllByRole("option")).toHaveLength(10);
  });

  it("lists the bills of the bill search's rows and opens the picked one in the history", async () => {
    const bodies: Record<string, unknown>[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit) => {
        if (!url.endsWith("/list_sales")) return new Response("[]", { status: 200 });
        bodies.push(JSON.parse(String(init.body)));
        const rows = [{ id: "s42", invoiceNo: "C1-00042", customerName: null, total: 3600 }];
        return new Response(JSON.stringify({ rows, count: 1, total: 3600 }), { status: 200 });
      }),
    );
    setKeyForTests("k");
    mount();
    fireEvent.change(box(), { target: { value: "42" } });
    await screen.findByText("C1-00042");
    expect(screen.getByText("Walk-in · Rs 36")).toBeTruthy();
    expect(bodies).toHaveLength(1);
    expect((bodies[0].filter as Record<string, unknown>).limit).toBe(4);
    fireEvent.click(screen.getByText("C1-00042"));
    expect(useAppStore.getState().route).toEqual({ name: "sales", params: { open: "s42" } });
    setKeyForTests(null);
  });
});
