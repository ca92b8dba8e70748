import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../../shared/store";
import type { SetupStatus } from "../../shared/types";
import { mount, product, signIn, stubCommands } from "../../shared/testSupport";
import { ProductEditor } from "./ProductEditor";

const initial = useAppStore.getState();
const status = (vertical: string | null): SetupStatus => ({ initialized: true, businessName: "S", branchName: "B", vertical, deviceId: "d", pinLength: 4 });
const base = { list_suppliers: () => [{ id: "s1", name: "Muller" }], product_categories: () => ["Analgesics"], product_generics: () => [] };
const type = (label: string, value: string, nth = 0) => fireEvent.change(screen.getAllByLabelText(label)[nth], { target: { value } });
const toasts = () => useAppStore.getState().toasts.map((t) => t.message);

beforeEach(() => {
  useAppStore.setState({ ...initial, toasts: [] }, true);
  signIn({ edit_products: "allow" });
});
afterEach(() => cleanup());

describe("product editor", () => {
  it.each([
    ["pharmacy", "Brand name"],
    [null, "Brand name"],
    ["clothing", "Product name"],
  ])("shop type %s shows %s", async (vertical, label) => {
    useAppStore.setState({ status: status(vertical) });
    stubCommands(base);
    mount(<ProductEditor />);
    expect(screen.getByLabelText(label)).toBeTruthy();
    expect(!!screen.queryByText("Compliance & storage")).toBe(label === "Brand name");
  });

  it("Ctrl+S with parts missing names them and sends nothing", async () => {
    useAppStore.setState({ status: status("pharmacy") });
    const calls = stubCommands(base);
    mount(<ProductEditor />);
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    expect(toasts()).toEqual(["Still needed: name, generic, a sale price."]);
    expect(screen.getByText("Add the name.")).toBeTruthy();
    expect(calls.some((c) => c.name === "save_product_cmd")).toBe(false);
  });

  it("a refused save shows the message in place and keeps what was typed", async () => {
    useAppStore.setState({ status: status("pharmacy") });
    const calls = stubCommands({
      ...base,
      save_product_cmd: () => {
        throw { code: "invalid", message: "Barcode 123 is already used by Brufen." };
      },
    });
    mount(<ProductEditor />);
    type("Brand name", "Panadol");
    type("Generic / salt", "Paracetamol");
    type("Sale price", "18", 1);
    type("Barcode", " 123 ");
    type("Batch number", "b12");
    type("Expiry", "2099-01-01");
    type("Quantity", "100");
    type("Cost", "120");
    fireEvent.click(screen.getByRole("button", { name: /^Save Ctrl S/ }));
    expect(await screen.findByText("Barcode 123 is already used by Brufen.")).toBeTruthy();
    expect((screen.getByLabelText("Brand name") as HTMLInputElement).value).toBe("Panadol");
    expect((screen.getByLabelText("Batch number") as HTMLInputElement).value).toBe("B12");
    const sent = calls.find((c) => c.name === "save_product_cmd")!.body.input as Record<string, unknown>;
    expect(sent).toMatchObject({ name: "Panadol", barcode: "123", maxDiscountPct: 100, defaultUnit: "Strip" });
    expect(sent.openingBatches).toEqual([{ batchNo: "B12", mfgDate: null, expDate: "2099-01-01", qty: 100, costPerBase: 1200 }]);
  });

  it("Save & add another starts a clothing form again with one Piece", async () => {
    useAppStore.setState({ status: status("clothing") });
    stubCommands({ ...base, save_product_cmd: () => "new-id" });
    mount(<ProductEditor />);
    type("Product name", "Shirt");
    type("Unit name", "Pack");
    type("Sale price", "1500");
    fireEvent.click(screen.getByRole("button", { name: "Save & add another" }));
    await waitFor(() => expect(toasts()).toContain("Shirt saved. Ready for the next one."));
    expect((screen.getByLabelText("Product name") as HTMLInputElement).value).toBe("");
    expect(screen.getAllByLabelText("Unit name").map((i) => (i as HTMLInputElement).value)).toEqual(["Piece"]);
  });

  it("an edit loads the product and saves it under its id", async () => {
    useAppStore.setState({ status: status("pharmacy") });
    const calls = stubCommands({
      ...base,
      get_product: () => ({ product: product({ generic: "Paracetamol", maxDiscountPct: 20 }), allBatches: [], movements: [], purchases: [], dailySales: [] }),
      save_product_cmd: () => "p1",
    });
    mount(<ProductEditor id="p1" />);
    expect(await screen.findByText("Edit Panadol 500mg")).toBeTruthy();
    expect(screen.queryByText("Opening stock")).toBeNull();
    type("Maximum discount", "");
    fireEvent.click(screen.getByRole("button", { name: /^Save Ctrl S/ }));
    await waitFor(() => expect(toasts()).toContain("Changes saved. Price changes are recorded in the audit log."));
    const sent = calls.find((c) => c.name === "save_product_cmd")!.body.input as Record<string, unknown>;
    expect(sent).toMatchObject({ id: "p1", maxDiscountPct: null, openingBatches: [] });
    expect(useAppStore.getState().route).toMatchObject({ name: "product", params: { id: "p1" } });
  });

  it("sizes × colours that fail part-way say which were saved and which were not", async () => {
    useAppStore.setState({ status: status("clothing") });
    let n = 0;
    stubCommands({
      ...base,
      save_product_cmd: () => {
        n++;
        if (n === 2) throw { code: "invalid", message: "Another product already has that code." };
        return "id" + n;
      },
    });
    mount(<ProductEditor />);
    type("Product name", "Shirt");
    type("Sale price", "1500");
    type("Sizes", "S, M");
    type("Colours", "Black");
    expect(screen.getByText("2 products will be made: S Black, M Black")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /^Save Ctrl S/ }));
    expect(await screen.findByText("Another product already has that code. Saved: S Black. Not saved: M Black.")).toBeTruthy();
    expect(toasts()).toContain("1 of 2 sizes/colours of Shirt were saved. Not saved: M Black.");
    expect(useAppStore.getState().route.name).not.toBe("product");
  });

  it("another size starts from the source without its codes and saves as its variant", async () => {
    useAppStore.setState({ status: status("clothing") });
    const shirt = product({
      id: "src", name: "Shirt", strength: null, barcode: "111", sku: "SH-1", attributes: { Colour: "Black", Size: "M" },
      units: [{ id: "u", name: "Piece", factor: 1, price: 150000, wholesalePrice: 0, barcode: "222" }], defaultUnit: "Piece",
    });
    const calls = stubCommands({
      ...base,
      get_product: () => ({ product: shirt, allBatches: [], movements: [], purchases: [], dailySales: [] }),
      save_product_cmd: () => "v1",
    });
    mount(<ProductEditor variantFrom="src" />);
    expect(await screen.findByRole("heading", { name: "Add product" })).toBeTruthy();
    expect((screen.getByLabelText("Barcode") as HTMLInputElement).value).toBe("");
    expect(screen.queryByLabelText("Sizes")).toBeNull();
    type("Size", "L");
    type("Colour", "Navy");
    fireEvent.click(screen.getByRole("button", { name: /^Save Ctrl S/ }));
    await waitFor(() => expect(toasts()).toContain("Shirt added."));
    const sent = calls.find((c) => c.name === "save_product_cmd")!.body.input as Record<string, unknown>;
    expect(sent).toMatchObject({ id: null, variantOf: "src", barcode: null, sku: null, attributes: { Colour: "Navy", Size: "L" } });
    expect((sent.units as { barcode: unknown; price: number }[])[0]).toMatchObject({ barcode: null, price: 150000 });
  });

  it("a product that cannot be loaded shows the failure and no form", async () => {
    useAppStore.setState({ status: status("pharmacy") });
    stubCommands({
      ...base,
      get_product: () => {
        throw { code: "invalid", message: "That product no longer exists." };
      },
    });
    mount(<ProductEditor id="gone" />);
    expect(await screen.findByText("That product no longer exists.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
    expect(screen.queryByRole("button", { name: /^Save/ })).toBeNull();
  });
});
