// Every program command has one typed method, in the area that owns it.
import { describe, expect, it } from "vitest";
import { api } from "../shared/api";
import { cartCommands } from "../shared/cart/held";
import { prescriptionCommands } from "../shared/prescription";
import { supplierCommands } from "../shared/supplier";
import { backupCommands } from "../backup";
import { cloudCommands } from "../cloud";
import { customerCommands } from "../customers";
import { importCommands } from "../import";
import { productCommands } from "../products";
import { purchaseCommands } from "../purchases";
import { reportCommands } from "../reports";
import { rxCommands } from "../rx";
import { salesCommands } from "../sales";
import { teamCommands } from "../team";

const tables = {
  api, cartCommands, prescriptionCommands, supplierCommands, backupCommands, cloudCommands, customerCommands,
  importCommands, productCommands, purchaseCommands, reportCommands, rxCommands, salesCommands, teamCommands,
};

describe("the command methods", () => {
  it("have one method per command, 93 in all, each in one table", () => {
    const names = Object.values(tables).flatMap((t) => Object.keys(t));
    expect(names).toHaveLength(93);
    expect(new Set(names).size).toBe(93);
  });
});
