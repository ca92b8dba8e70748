// The customer picker: pre-filling a new customer from the search, Enter, picking, quick add.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useState } from "react";
import { useAppStore } from "../shared/store";
import { useCartStore } from "../shared/cart/cartStore";
import { mount, signIn, stubCommands } from "../shared/testSupport";
import { CustomerPicker } from "./CustomerPicker";
import { attachedToast, prefillFromSearch, resultSubline } from "./picker";
import { customer } from "./testSupport";
import type { Customer } from "./types";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.message]);
const searchBox = () => screen.getByPlaceholderText("Name or 03xx number") as HTMLInputElement;

beforeEach(() => {
  useAppStore.setState({ ...initial, toasts: [] }, true);
  useCartStore.getState().clear();
  signIn({ sell: "allow" });
});
afterEach(cleanup);

describe("picker rules", () => {
  it.each([
    ["0300 1234567", { name: "", phone: "0300 1234567" }],
    ["  0300-1234567 ", { name: "", phone: "0300-1234567" }],
    [" Ali ", { name: "Ali", phone: "" }],
    ["12345", { name: "12345", phone: "" }],
    ["ali 1234567", { name: "", phone: "ali 1234567" }],
    ["", { name: "", phone: "" }],
  ])("new customer from %j", (text, want) => {
    expect(prefillFromSearch(text)).toEqual(want);
  });

  it("the toast names an allergy only when one is on file", () => {
    expect(attachedToast({ name: "Ali", allergies: null })).toBe("Ali attached to this sale.");
    expect(attachedToast({ name: "Ali", allergies: "Penicillin" })).toBe("Ali attached to this sale. Allergy on file: Penicillin.");
  });

  it.each([
    [{ phone: "0300 1234567", visits: 4, allergies: null }, "0300 1234567 · 4 visits"],
    [{ phone: null, visits: 0, allergies: "Sulfa" }, "0 visits · Allergy: Sulfa"],
  ])("result line %#", (c, want) => {
    expect(resultSubline(c)).toBe(want);
  });
});

function Harness({ onPicked }: { onPicked?: (c: Customer) => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <CustomerPicker open={open} onClose={() => setOpen(false)} onPicked={onPicked} />
    </>
  );
}

describe("CustomerPicker", () => {
  const sara = customer({ allergies: "Penicillin" });
  const ali = customer({ id: "c2", name: "Ali Raza", phone: null, balance: 40000 });

  it("Enter does nothing with two results and attaches the only one", async () => {
    const calls = stubCommands({ search_customers: (b) => (b.q === "" ? [sara, ali] : b.q === "sara" ? [sara] : [sara, ali]) });
    mount(<Harness />);
    await screen.findByText("Ali Raza");
    expect(screen.getByText("Owes Rs 400")).toBeTruthy();
    fireEvent.keyDown(searchBox(), { key: "Enter" });
    await act(async () => {});
    expect(useCartStore.getState().customer).toBeNull();

    // Enter straight after typing, before the debounce: the current text is searched.
    fireEvent.change(searchBox(), { target: { value: "sara" } });
    fireEvent.keyDown(searchBox(), { key: "Enter" });
    await waitFor(() => expect(useCartStore.getState().customer?.id).toBe("c1"));
    expect(calls.some((c) => c.name === "search_customers" && c.body.q === "sara")).toBe(true);
    expect(useCartStore.getState().customer?.allergies).toBe("Penicillin");
    expect(toasts()).toEqual([["ok", "Sara Malik attached to this sale. Allergy on file: Penicillin."]]);
    expect(screen.queryByPlaceholderText("Name or 03xx number")).toBeNull();
  });

  it("an on-picked function receives the customer instead of the cart", async () => {
    stubCommands({ search_customers: () => [sara, ali] });
    const picked: Customer[] = [];
    mount(<Harness onPicked={(c) => picked.push(c)} />);
    fireEvent.click(await screen.findByText("Ali Raza"));
    expect(picked.map((c) => c.id)).toEqual(["c2"]);
    expect(useCartStore.getState().customer).toBeNull();
    expect(toasts()).toEqual([]);
  });

  it("shows the empty states", async () => {
    stubCommands({ search_customers: () => [] });
    mount(<Harness />);
    await screen.findByText("No customers yet");
    fireEvent.change(searchBox(), { target: { value: "zz" } });
    await screen.findByText("No customer found");
  });

  it("quick add sends the form, attaches the customer and loads the lists again", async () => {
    let saved: Record<string, unknown> | null = null;
    const calls = stubCommands({
      search_customers: () => [],
      save_customer: (b) => {
        saved = b.input as Record<string, unknown>;
        return customer({ id: "c9", name: "Bilal Khan", phone: "0301 7654321", allergies: "Sulfa" });
      },
    });
    mount(<Harness />);
    await screen.findByText("No customers yet");
    fireEvent.change(searchBox(), { target: { value: "0301 7654321" } });
    fireEvent.click(screen.getByText("New customer"));
    expect((screen.getByLabelText("Mobile number") as HTMLInputElement).value).toBe("0301 7654321");
    const saveBtn = screen.getByText("Save and attach").closest("button")!;
    expect(saveBtn.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Full name"), { target: { value: "  Bilal Khan " } });
    fireEvent.change(screen.getByLabelText("Allergies (optional)"), { target: { value: "Sulfa" } });
    expect((screen.getByRole("switch") as HTMLButtonElement).disabled).toBe(true);
    const before = calls.filter((c) => c.name === "search_customers").length;
    fireEvent.click(saveBtn);
    await waitFor(() => expect(useCartStore.getState().customer?.id).toBe("c9"));
    expect(saved).toEqual({
      id: null,
      name: "Bilal Khan",
      phone: "0301 7654321",
      allergies: "Sulfa",
      tags: [],
      creditAllowed: false,
      priceTier: "retail",
      notes: null,
      openingBalance: null,
    });
    expect(toasts()).toEqual([["ok", "Bilal Khan attached to this sale. Allergy on file: Sulfa."]]);
    // Reopened, the search is empty and asks again (the new customer was not cached away).
    fireEvent.click(screen.getByText("reopen"));
    expect(searchBox().value).toBe("");
    await waitFor(() => expect(calls.filter((c) => c.name === "search_customers").length).toBeGreaterThan(before));
  });

  it("a refused quick add keeps the form", async () => {
    stubCommands({
      search_customers: () => [],
      save_customer: () => {
        throw { code: "invalid", message: "The phone number looks too short." };
      },
    });
    mount(<Harness />);
    fireEvent.click(screen.getByText("New customer"));
    fireEvent.change(screen.getByLabelText("Full name"), { target: { value: "Ali" } });
    fireEvent.change(screen.getByLabelText("Mobile number"), { target: { value: "0300" } });
    fireEvent.click(screen.getByText("Save and attach"));
    await waitFor(() => expect(toasts()).toEqual([["err", "The phone number looks too short."]]));
    expect((screen.getByLabelText("Full name") as HTMLInputElement).value).toBe("Ali");
    expect(useCartStore.getState().customer).toBeNull();
  });

  it("credit can be switched on with the customers permission", async () => {
    signIn({ sell: "allow", customers: "allow" });
    stubCommands({ search_customers: () => [] });
    mount(<Harness />);
    fireEvent.click(screen.getByText("New customer"));
    const sw = screen.getByRole("switch") as HTMLButtonElement;
    expect(sw.disabled).toBe(false);
    fireEvent.click(sw);
    expect(sw.getAttribute("aria-checked")).toBe("true");
  });

  it("closing and reopening clears the search and the form", async () => {
    stubCommands({ search_customers: () => [] });
    mount(<Harness />);
    fireEvent.change(searchBox(), { target: { value: "Ali" } });
    fireEvent.click(screen.getByText("New customer"));
    expect((screen.getByLabelText("Full name") as HTMLInputElement).value).toBe("Ali");
    fireEvent.click(screen.getByLabelText("Close"));
    fireEvent.click(screen.getByText("reopen"));
    expect(searchBox().value).toBe("");
    fireEvent.click(screen.getByText("New customer"));
    expect((screen.getByLabelText("Full name") as HTMLInputElement).value).toBe("");
  });
});
