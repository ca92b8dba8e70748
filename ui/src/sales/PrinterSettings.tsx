// The settings screen's "Receipt & printer" and "Selling rules" sections.
import { useQuery } from "@tanstack/react-query";
import { Printer, Receipt } from "lucide-react";
import { showError } from "../shared/errors";
import { showToast } from "../shared/store";
import { Button, Input, Segmented, Toggle } from "../shared/widgets";
import { SettingRow, type SectionProps, type SettingsSection } from "../shared/settings";
import { billKeys, salesCommands } from "./queries";

/** What the discount limit field keeps of typed text. */
export function limitChars(text: string): string {
  return text.replace(/[^0-9.]/g, "");
}

export function ReceiptSection({ value, edit, mayChange }: SectionProps) {
  const printers = useQuery({ queryKey: billKeys.printers, queryFn: () => salesCommands.printers() });
  const printer = value("printer.receipt");
  const width = value("receipt.width") === "58" ? "58" : "80";
  const test = async () => {
    try {
      await salesCommands.testPrint(printer);
      showToast("Test page sent to the printer.");
    } catch (e) {
      showError(e);
    }
  };
  const drawer = async () => {
    try {
      await salesCommands.openDrawer();
      showToast("Drawer signal sent.");
    } catch (e) {
      showError(e);
    }
  };
  return (
    <>
      <section className="panel">
        <h2>Receipt printer</h2>
        <SettingRow title="Printer" sub="Thermal receipt printers set up on this computer. Receipts are sent directly, without a print dialog.">
          <select className="input select" style={{ width: 260 }} aria-label="Printer" disabled={!mayChange} value={printer} onChange={(e) => edit("printer.receipt", e.target.value)}>
            <option value="">Not set</option>
            {(printers.data ?? []).map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
          </select>
        </SettingRow>
        <SettingRow title="Test" sub="Prints a short test slip. Save first if you just picked the printer.">
          <Button disabled={printer === ""} onClick={test}>
            <Printer size={16} aria-hidden /> Test print
          </Button>
        </SettingRow>
        <SettingRow title="Cash drawer" sub="A drawer connected to the receipt printer opens on cash sales when the receipt prints.">
          <Button disabled={printer === ""} onClick={drawer}>
            Open drawer
          </Button>
        </SettingRow>
      </section>
      <section className="panel">
        <h2>Receipt</h2>
        <SettingRow title="Paper width">
          <Segmented<string>
            label="Paper width"
            value={width}
            options={[
              ["80", "80 mm"],
              ["58", "58 mm"],
            ]}
            onChange={(v) => mayChange && edit("receipt.width", v)}
          />
        </SettingRow>
        <SettingRow title="Show batch numbers" sub="Helps with returns and recalls.">
          <Toggle label="Show batch" disabled={!mayChange} on={value("receipt.show_batch") === "1"} onChange={(on) => edit("receipt.show_batch", on ? "1" : "0")} />
        </SettingRow>
        <SettingRow title="Footer" sub="Printed at the bottom of every receipt.">
          <Input aria-label="Footer" style={{ width: 360, maxWidth: "100%" }} disabled={!mayChange} value={value("receipt.footer")} onChange={(e) => edit("receipt.footer", e.target.value)} />
        </SettingRow>
      </section>
    </>
  );
}

export function SellingSection({ value, edit, mayChange }: SectionProps) {
  return (
    <section className="panel">
      <h2>Selling rules</h2>
      <SettingRow title="Round bill totals to the nearest rupee" sub="Paisa are shown as a rounding line on the receipt.">
        <Toggle label="Round totals" disabled={!mayChange} on={value("pos.round_total") === "1"} onChange={(on) => edit("pos.round_total", on ? "1" : "0")} />
      </SettingRow>
      <SettingRow title="Cashier discount limit" sub="Above this a manager's PIN is needed, unless the role allows bigger discounts.">
        <span className="row gap-4">
          <Input
            aria-label="Cashier discount limit"
            className="num"
            style={{ width: 110 }}
            inputMode="decimal"
            disabled={!mayChange}
            value={value("pos.cashier_discount_limit")}
            onChange={(e) => edit("pos.cashier_discount_limit", limitChars(e.target.value))}
          />
          %
        </span>
      </SettingRow>
      <SettingRow title="Print the receipt automatically" sub="Off: the cashier presses F8 when the customer wants a receipt.">
        <Toggle label="Auto print" disabled={!mayChange} on={value("pos.auto_print") === "1"} onChange={(on) => edit("pos.auto_print", on ? "1" : "0")} />
      </SettingRow>
    </section>
  );
}

export const receiptSettings: SettingsSection = { group: "Shop", id: "receipt", label: "Receipt & printer", shop: true, icon: Printer, Body: ReceiptSection };
export const sellingSettings: SettingsSection = { group: "Shop", id: "selling", label: "Selling rules", shop: true, icon: Receipt, Body: SellingSection };
