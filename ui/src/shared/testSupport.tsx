// A stand-in for the program's command channel and the providers the screens need.
import { QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { vi } from "vitest";
import { setKeyForTests } from "./channel";
import { makeQueryClient } from "./queryClient";
import { useAppStore } from "./store";
import type { Session } from "./types";
import type { Product } from "./product";

export type Handler = (body: Record<string, unknown>) => unknown;
export interface Call {
  name: string;
  body: Record<string, unknown>;
}

/** Answers commands from `handlers`; a handler that throws `{code, message}` answers with that error record. */
export function stubCommands(handlers: Record<string, Handler>): Call[] {
  const calls: Call[] = [];
  setKeyForTests("k");
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const name = url.replace("/ipc/", "");
      const body = JSON.parse(String(init.body)) as Record<string, unknown>;
      calls.push({ name, body });
      const h = handlers[name];
      if (!h) return new Response(JSON.stringify({ code: "invalid", message: "no handler for " + name }), { status: 400 });
      try {
        return new Response(JSON.stringify(h(body) ?? null), { status: 200 });
      } catch (e) {
        return new Response(JSON.stringify(e), { status: 400 });
      }
    }),
  );
  return calls;
}

export function signIn(perms: Record<string, string>, roleName = "Clerk") {
  const session: Session = { userId: "u1", name: "Sana", roleId: "r", roleName, perms, shiftId: null };
  useAppStore.setState({ session });
}

export function mount(node: ReactNode) {
  return render(<QueryClientProvider client={makeQueryClient()}>{node}</QueryClientProvider>);
}

export function product(over: Partial<Product> = {}): Product {
  return {
    id: "p1",
    name: "Panadol",
    strength: "500mg",
    baseUnit: "Tablet",
    defaultUnit: "Strip",
    minStock: 0,
    reorderLevel: 0,
    units: [
      { id: "u1", name: "Tablet", factor: 1, price: 200, wholesalePrice: 0, barcode: null },
      { id: "u2", name: "Strip", factor: 10, price: 1800, wholesalePrice: 0, barcode: null },
    ],
    sellable: 34,
    expiredQty: 0,
    nextExp: null,
    batchCount: 1,
    avgCost: 150,
    sold30: 0,
    ...over,
  };
}
