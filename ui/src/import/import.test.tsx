import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../shared/store";
import { mount, signIn, stubCommands, type Handler } from "../shared/testSupport";
import { ImportButton } from "./ImportButton";
import { columnLabel, fileNameOf, requiredMapped, resultText, withColumn } from "./importText";
import type { ImportPreview, ImportResult } from "./queries";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.message]);

beforeEach(() => useAppStore.setState({ ...initial, toasts: [] }, true));
afterEach(() => cleanup());

const result = (over: Partial<ImportResult>): ImportResult => ({ created: 0, updated: 0, skipped: 0, errors: [], ...over });

describe("import texts", () => {
  it.each([
    ["products", result({}), "0 products added."],
    ["customers", result({ created: 1 }), "1 customer added."],
    ["products", result({ created: 12, updated: 3, skipped: 2 }), "12 products added, 3 prices updated, 2 skipped (empty or already in Tillane)."],
    ["products", result({ created: 1500, updated: 1 }), "1,500 products added, 1 price updated."],
    ["customers", result({ skipped: 125000 }), "0 customers added, 1,25,000 skipped (empty or already in Tillane)."],
  ] as const)("result %#", (kind, r, text) => {
    expect(resultText(kind, r)).toBe(text);
  });

  it("names files and columns, and knows when the required fields are chosen", () => {
    expect(fileNameOf("C:\\Shop\\stock.xlsx")).toBe("stock.xlsx");
    expect(fileNameOf("/home/shop/list.csv")).toBe("list.csv");
    expect(columnLabel("", 2)).toBe("Column 3");
    expect(columnLabel("Phone", 2)).toBe("Phone");
    expect(requiredMapped("products", { name: 0 })).toBe(false);
    expect(requiredMapped("products", { name: 0, price: 0 })).toBe(true);
    expect(requiredMapped("customers", { phone: 1 })).toBe(false);
    expect(withColumn({ name: 0, price: 1 }, "price", null)).toEqual({ name: 0 });
    expect(withColumn({ name: 0 }, "phone", 0)).toEqual({ name: 0, phone: 0 });
  });
});

const productsPreview: ImportPreview = {
  headers: ["Item", "MRP", ""],
  rows: [["Panadol", "32"], ["Brufen", "40", "x", "beyond"]],
  total: 2,
  mapping: { name: 0 },
};

function stub(over: Record<string, Handler> = {}) {
  return stubCommands({
    "/shell/dialog/open": () => "/home/shop/stock.xlsx",
    "/shell/dialog/save": () => "/home/shop/tillane-products-template.csv",
    import_preview: () => productsPreview,
    import_progress: () => ({ running: false, done: 0, total: 0 }),
    import_template: () => null,
    ...over,
  });
}

const importButton = () => screen.getByRole("button", { name: /^Import \d/ }) as HTMLButtonElement;
const selector = (label: string) => screen.getByLabelText(label, { exact: false, selector: "select" }) as HTMLSelectElement;

describe("import dialog", () => {
  it("shows the button only to the owner or a role allowed the import's key", () => {
    signIn({ edit_products: "approval", customers: "allow" });
    mount(
      <>
        <ImportButton kind="products" />
        <ImportButton kind="customers" />
      </>,
    );
    expect(screen.getAllByRole("button", { name: "Import" }).length).toBe(1);
    cleanup();
    signIn({}, "Owner");
    mount(<ImportButton kind="products" />);
    expect(screen.getAllByRole("button", { name: "Import" }).length).toBe(1);
  });

  it("previews a file, needs the price before importing, and sends the edited mapping", async () => {
    signIn({ edit_products: "allow" });
    const calls = stub({ import_run: () => result({ created: 2 }) });
    mount(<ImportButton kind="products" />);
    fireEvent.click(screen.getByRole("button", { name: "Import" }));
    expect(screen.getByText("From Excel (.xlsx, .xls) or CSV. The first row must hold the column names.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Choose file" }));
    await screen.findByText("stock.xlsx · 2 rows");
    const open = calls.find((c) => c.name === "/shell/dialog/open");
    expect(open?.body.filters).toEqual([{ name: "Spreadsheet", extensions: ["xlsx", "xls", "xlsm", "ods", "csv"] }]);
    expect(calls.find((c) => c.name === "import_preview")?.body).toEqual({ kind: "products", path: "/home/shop/stock.xlsx" });

    // The empty header is offered as its position; the sample shows only the headers' columns.
    const price = selector("Sale price (per pack) *");
    expect(Array.from(price.options).map((o) => o.text)).toEqual(["Not in the file", "Item", "MRP", "Column 3"]);
    expect(screen.queryByText("beyond")).toBeNull();
    expect(importButton().disabled).toBe(true);
    fireEvent.change(price, { target: { value: "1" } });
    expect(importButton().textContent).toBe("Import 2 rows");
    expect(importButton().disabled).toBe(false);
    fireEvent.click(screen.getByRole("switch"));
    fireEvent.click(importButton());
    await screen.findByText("2 products added.");
    expect(calls.find((c) => c.name === "import_run")?.body).toEqual({
      kind: "products",
      path: "/home/shop/stock.xlsx",
      mapping: { name: 0, price: 1 },
      options: { updatePrices: true },
    });
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    // Closed and opened again: back to the first view, the switch kept.
    fireEvent.click(screen.getByRole("button", { name: "Import" }));
    expect(screen.getByRole("button", { name: "Choose file" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Choose file" }));
    await screen.findByText("stock.xlsx · 2 rows");
    expect(screen.getByRole("switch").getAttribute("aria-checked")).toBe("true");
    expect(selector("Sale price (per pack) *").value).toBe("");
  });

  it("lists the rows that were not imported", async () => {
    signIn({ customers: "allow" });
    stub({
      import_preview: () => ({ headers: ["Customer Name", "Phone"], rows: [], total: 3, mapping: { name: 0, phone: 1 } }),
      import_run: () =>
        result({ created: 1, skipped: 1, errors: [{ row: 3, name: "Short", message: "The phone number looks too short." }] }),
    });
    mount(<ImportButton kind="customers" />);
    fireEvent.click(screen.getByRole("button", { name: "Import" }));
    fireEvent.click(screen.getByRole("button", { name: "Choose file" }));
    await screen.findByText("stock.xlsx · 3 rows");
    expect(screen.queryByRole("switch")).toBeNull();
    fireEvent.click(importButton());
    await screen.findByText("1 customer added, 1 skipped (empty or already in Tillane).");
    expect(screen.getByText("1 row not imported. Fix them in the file and import it again; rows already imported are skipped.")).toBeTruthy();
    const table = screen.getByRole("table");
    expect(within(table).getAllByRole("row").map((r) => r.textContent)).toEqual(["RowNameProblem", "3ShortThe phone number looks too short."]);
  });

  it("keeps its view when a command fails, and takes a new file's proposal", async () => {
    signIn({ edit_products: "allow" });
    let failRun = true;
    let second = false;
    stub({
      import_preview: () => {
        if (second) return { ...productsPreview, headers: ["Name", "Price"], mapping: { name: 0, price: 1 } };
        return productsPreview;
      },
      import_run: () => {
        if (failRun) throw { code: "invalid", message: "Choose the column that holds the product name." };
        return result({ created: 1 });
      },
    });
    mount(<ImportButton kind="products" />);
    fireEvent.click(screen.getByRole("button", { name: "Import" }));
    fireEvent.click(screen.getByRole("button", { name: "Choose file" }));
    await screen.findByText("stock.xlsx · 2 rows");
    fireEvent.change(selector("Sale price (per pack) *"), { target: { value: "2" } });
    fireEvent.click(importButton());
    await waitFor(() => expect(toasts()).toEqual([["err", "Choose the column that holds the product name."]]));
    expect(selector("Sale price (per pack) *").value).toBe("2");
    second = true;
    failRun = false;
    fireEvent.click(screen.getByRole("button", { name: "Choose another file" }));
    await waitFor(() => expect(selector("Sale price (per pack) *").value).toBe("1"));
    expect(Array.from(selector("Product name *").options).map((o) => o.text)).toEqual(["Not in the file", "Name", "Price"]);
  });

  it("saves a template at the chosen path", async () => {
    signIn({ edit_products: "allow" });
    const calls = stub();
    mount(<ImportButton kind="products" />);
    fireEvent.click(screen.getByRole("button", { name: "Import" }));
    fireEvent.click(screen.getByRole("button", { name: "Get a template" }));
    await waitFor(() => expect(toasts()).toEqual([["ok", "Template saved. Open it in Excel, fill it in, and import it here."]]));
    expect(calls.find((c) => c.name === "/shell/dialog/save")?.body).toEqual({
      defaultPath: "tillane-products-template.csv",
      filters: [{ name: "CSV", extensions: ["csv"] }],
    });
    expect(calls.find((c) => c.name === "import_template")?.body).toEqual({ kind: "products", path: "/home/shop/tillane-products-template.csv" });
  });

  it("does nothing when the file dialog is cancelled", async () => {
    signIn({ edit_products: "allow" });
    const calls = stub({ "/shell/dialog/open": () => null });
    mount(<ImportButton kind="products" />);
    fireEvent.click(screen.getByRole("button", { name: "Import" }));
    fireEvent.click(screen.getByRole("button", { name: "Choose file" }));
    await waitFor(() => expect(calls.some((c) => c.name === "/shell/dialog/open")).toBe(true));
    expect(calls.some((c) => c.name === "import_preview")).toBe(false);
    expect(screen.getByRole("button", { name: "Choose file" })).toBeTruthy();
  });
});
