import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LineNameCell, LineTable, UnitSelect, type PurchaseLine } from "./LineTable";

afterEach(cleanup);

const line = (key: string, name: string, extra: Partial<PurchaseLine> = {}): PurchaseLine => ({
  key,
  name,
  units: [
    { name: "Tablet", factor: 1 },
    { name: "Box", factor: 100 },
  ],
  unitName: "Tablet",
  ...extra,
});

const table = (lines: PurchaseLine[] | null) =>
  render(
    <LineTable
      lines={lines}
      skeletonRows={3}
      className="receive-table"
      head={<th>Product</th>}
      row={(l) => (
        <tr>
          <LineNameCell line={l} />
        </tr>
      )}
    />,
  );

describe("LineTable", () => {
  it("shows a skeleton while the lines are read and nothing when there are none", () => {
    const { container } = table(null);
    expect(container.querySelectorAll(".skeleton-bar")).toHaveLength(3);
    cleanup();
    expect(table([]).container.innerHTML).toBe("");
  });

  it("draws one row per line under the header, in order, with the extra class", () => {
    const { container } = table([line("a", "Panadol"), line("b", "Brufen", { missing: true })]);
    expect(container.querySelector("table")?.className).toBe("table line-table receive-table");
    expect(screen.getByRole("columnheader").textContent).toBe("Product");
    const rows = container.querySelectorAll("tbody tr");
    expect([...rows].map((r) => r.querySelector(".strong")?.textContent)).toEqual(["Panadol", "Brufen"]);
    expect(rows[0].textContent).not.toContain("Couldn't read");
    expect(rows[1].textContent).toContain("Couldn't read this product.");
  });

  it("keeps a line's boxes when another line is removed above it", () => {
    const rowWithBox = (l: PurchaseLine) => (
      <tr>
        <td>
          <input aria-label={"Note of " + l.name} defaultValue="" />
        </td>
      </tr>
    );
    const { rerender } = render(<LineTable lines={[line("a", "A"), line("b", "B")]} skeletonRows={1} head={null} row={rowWithBox} />);
    fireEvent.change(screen.getByLabelText("Note of B"), { target: { value: "typed" } });
    rerender(<LineTable lines={[line("b", "B")]} skeletonRows={1} head={null} row={rowWithBox} />);
    expect((screen.getByLabelText("Note of B") as HTMLInputElement).value).toBe("typed");
  });
});

describe("UnitSelect", () => {
  it("offers each unit with its size and reports the chosen one", () => {
    const onChange = vi.fn();
    render(<UnitSelect line={line("a", "Panadol")} onChange={onChange} />);
    const select = screen.getByLabelText("Unit for Panadol") as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(["Tablet", "Box (100)"]);
    fireEvent.change(select, { target: { value: "Box" } });
    expect(onChange).toHaveBeenCalledWith("Box");
  });
});
