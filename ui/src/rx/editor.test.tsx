// The prescription editor: line rules, what blocks a save, the input it sends,
// the photo, and the screens.
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../shared/store";
import { useCartStore } from "../shared/cart/cartStore";
import { mount, product, signIn, stubCommands } from "../shared/testSupport";
import type { Product } from "../products";
import { customer } from "../customers/testSupport";
import { canSaveDoctor } from "./AddDoctorDialog";
import { editLine, lineFromSaved, newLine, rxInput, saveBlock, type Patient, type RxForm } from "./editor";
import { shrinkPhoto, shrinkSize, type PhotoTools } from "./photo";
import { PrescriptionEditor } from "./PrescriptionEditor";
import { PrescriptionsScreen } from "./PrescriptionsScreen";
import { rxStatus } from "./RxStatusBadge";
import type { Prescription, PrescriptionLine } from "./types";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.message]);
const sara: Patient = { id: "c1", name: "Sara Malik", phone: null, allergies: "Penicillin" };
const panadol = product({ id: "p1" });
const amoxil = product({ id: "p2", name: "Amoxil", strength: "500mg", allergyClass: "penicillin" });

const savedLine = (over: Partial<PrescriptionLine> = {}): PrescriptionLine => ({
  id: "l1", productId: "p1", name: "Panadol 500mg", baseUnit: "Tablet", controlled: false, dose: 1, frequency: "1+0+1", days: 5, qtyBase: 10, note: null, ...over,
});
const rx = (over: Partial<Prescription> = {}): Prescription => ({
  id: "rx1", number: "RX-C1-0007", customerId: "c1", customerName: "Sara Malik", customerAllergies: null, doctorId: null,
  doctorName: null, doctorSpecialty: null, doctorClinic: null, doctorReg: null, dateWritten: "2026-03-01", status: "active",
  refillsAllowed: 2, dispensed: 0, lastDispensed: null, refillDue: false, nextDue: null, hasImage: false, notes: null,
  lines: [savedLine()], ...over,
});
const detailOf = (p: Product) => ({ product: p, allBatches: [], movements: [], purchases: [], dailySales: [] });

beforeEach(() => {
  useAppStore.setState({ ...initial, toasts: [] }, true);
  useCartStore.getState().clear();
  signIn({ sell: "allow" });
});
afterEach(cleanup);

describe("editor lines", () => {
  it("a new line takes 1+0+1 for 5 days and follows days until the quantity is typed", () => {
    let l = newLine(panadol);
    expect([l.dose, l.freq, l.days, l.qty, l.qtyTouched]).toEqual(["1", "1+0+1", "5", "10", false]);
    l = editLine(l, { days: "7" });
    expect(l.qty).toBe("14");
    l = editLine(l, { qty: "20" });
    l = editLine(l, { days: "9" });
    expect([l.qty, l.qtyTouched]).toEqual(["20", true]);
  });

  it("SOS gives 1 and a cleared dose gives 0 on an untouched line", () => {
    expect(editLine(newLine(panadol), { freq: "SOS" }).qty).toBe("1");
    expect(editLine(newLine(panadol), { dose: "" }).qty).toBe("0");
    expect(editLine(editLine(newLine(panadol), { dose: "0.5" }), { freq: "1+1+1", days: "7" }).qty).toBe("11");
  });

  it("typing keeps only what a field can hold", () => {
    const l = editLine(newLine(panadol), { dose: "1.5x", days: "7d", qty: "2a0" });
    expect([l.dose, l.days, l.qty]).toEqual(["1.5", "7", "20"]);
  });

  it("a saved line is marked touched only when its quantity is not the suggested one", () => {
    expect(lineFromSaved(savedLine()).qtyTouched).toBe(false);
    expect(lineFromSaved(savedLine({ qtyBase: 30 })).qtyTouched).toBe(true);
    expect(lineFromSaved(savedLine({ frequency: "SOS", qtyBase: 1 })).qtyTouched).toBe(false);
  });

  it.each([
    ["dose 0", { dose: "0" }],
    ["dose empty", { dose: "" }],
    ["dose 1.2.3", { dose: "1.2.3" }],
    ["days 0", { days: "0" }],
    ["quantity 0", { qty: "0" }],
    ["quantity empty", { qty: "" }],
  ])("%s blocks the save rather than sending 1", (_, change) => {
    const l = { ...newLine(panadol), ...change };
    expect(saveBlock(sara, [l])).toBe("Dose, days and quantity must be more than zero.");
  });

  it("what blocks a save, first reason first", () => {
    const ok = newLine(panadol);
    expect(saveBlock(null, [ok])).toBe("Choose the patient.");
    expect(saveBlock(sara, [])).toBe("Add the medicines on the prescription.");
    expect(saveBlock(sara, [ok, { ...lineFromSaved(savedLine({ name: "Brufen 400mg" })), state: "failed" }])).toBe(
      "Brufen 400mg could not be loaded. Remove the line or open the prescription again.",
    );
    expect(saveBlock(sara, [newLine(amoxil)])).toBe("Remove the medicine the patient is allergic to.");
    expect(saveBlock({ ...sara, allergies: null }, [newLine(amoxil)])).toBeNull();
    expect(saveBlock(sara, [ok])).toBeNull();
  });

  it("the input carries the numbers as read, empty texts as null, and removal of a stored photo", () => {
    const line = editLine(newLine(panadol), { dose: "0.5", note: "  " });
    const form: RxForm = { patient: sara, doctorId: "", dateWritten: "2026-03-01", refills: "11", notes: "", photo: null, photoChanged: false, lines: [line] };
    expect(rxInput(form, null)).toEqual({
      id: null, customerId: "c1", doctorId: null, dateWritten: "2026-03-01", refillsAllowed: 11, notes: null, imageData: null, removeImage: false,
      lines: [{ productId: "p1", dose: 0.5, frequency: "1+0+1", days: 5, qtyBase: 5, note: null }],
    });
    const withImage = rx({ hasImage: true });
    expect(rxInput({ ...form, photoChanged: true }, withImage)).toMatchObject({ id: "rx1", imageData: null, removeImage: true });
    expect(rxInput({ ...form, photo: "data:image/jpeg;base64,AA==", photoChanged: true }, withImage)).toMatchObject({ imageData: "data:image/jpeg;base64,AA==", removeImage: false });
    expect(rxInput({ ...form, photo: "data:image/jpeg;base64,AA==" }, withImage)).toMatchObject({ imageData: null, removeImage: false });
  });

  it.each([
    [{ status: "completed", refillDue: true, dispensed: 2 }, [undefined, "Completed"]],
    [{ status: "cancelled", refillDue: false, dispensed: 0 }, ["danger", "Cancelled"]],
    [{ status: "active", refillDue: true, dispensed: 1 }, ["warn", "Refill due"]],
    [{ status: "active", refillDue: false, dispensed: 2 }, ["ok", "Dispensed 2×"]],
    [{ status: "active", refillDue: false, dispensed: 0 }, ["info", "Not dispensed"]],
  ])("status badge %#", (p, want) => {
    expect(rxStatus(p)).toEqual(want);
  });

  it("a doctor's name needs 5 characters", () => {
    expect(canSaveDoctor("Dr. ")).toBe(false);
    expect(canSaveDoctor("  Dr. A ")).toBe(true);
    expect(canSaveDoctor("Dr. A")).toBe(true);
    expect(canSaveDoctor("Dr.  ")).toBe(false);
  });
});

describe("shrinkPhoto", () => {
  it.each([
    [4000, 3000, 1800, 1350],
    [3000, 4000, 1350, 1800],
    [1800, 1200, 1800, 1200],
    [800, 600, 800, 600],
    [3601, 1001, 1800, 500],
  ])("%dx%d becomes %dx%d", (w, h, ww, hh) => {
    expect(shrinkSize(w, h)).toEqual({ width: ww, height: hh });
  });

  const tools = (over: Partial<PhotoTools>): PhotoTools => ({
    readDataUrl: async () => "data:image/png;base64,AA==",
    loadImage: async () => ({ width: 4000, height: 2000, source: {} as CanvasImageSource }),
    toJpeg: (_s, w, h) => `jpeg:${w}x${h}`,
    ...over,
  });

  it("draws the scaled image as a JPEG", async () => {
    expect(await shrinkPhoto(new Blob(["x"]), tools({}))).toBe("jpeg:1800x900");
  });

  it.each([
    ["an unreadable file", { readDataUrl: async () => Promise.reject(new Error("io")) }, "Could not read the image."],
    ["a file that is no image", { loadImage: async () => Promise.reject(new Error("decode")) }, "That file is not an image."],
    ["an image without size", { loadImage: async () => ({ width: 0, height: 0, source: {} as CanvasImageSource }) }, "That file is not an image."],
  ])("%s fails with its message", async (_, over, message) => {
    await expect(shrinkPhoto(new Blob(["x"]), tools(over as Partial<PhotoTools>))).rejects.toThrow(message);
  });
});

describe("PrescriptionEditor", () => {
  it("an existing prescription: lines load their products, a line that cannot be read stays and blocks the save", async () => {
    const calls = stubCommands({
      get_prescription: () => rx({ lines: [savedLine(), savedLine({ id: "l2", productId: "gone", name: "Brufen 400mg", qtyBase: 30 })] }),
      list_doctors: () => [],
      get_product: (b) => {
        if (b.id === "gone") throw { code: "invalid", message: "Product not found." };
        return detailOf(panadol);
      },
    });
    mount(<PrescriptionEditor id="rx1" />);
    await screen.findByText("Prescription RX-C1-0007");
    await screen.findByText("Brufen 400mg could not be loaded. Remove the line or open the prescription again.", { selector: "p" });
    expect(screen.getByText("Save only").closest("button")!.disabled).toBe(true);
    expect(screen.getByText("10 tablets = 1 strip")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Remove Brufen 400mg"));
    const saveOnly = screen.getByText("Save only").closest("button")!;
    expect(saveOnly.disabled).toBe(false);
    fireEvent.change(screen.getByLabelText("Days of Panadol 500mg"), { target: { value: "7" } });
    expect((screen.getByLabelText("Quantity of Panadol 500mg") as HTMLInputElement).value).toBe("14");
    let sent: Record<string, unknown> = {};
    stubCommands({ save_prescription: (b) => ((sent = b.input as Record<string, unknown>), "rx1"), list_prescriptions: () => [], list_doctors: () => [] });
    fireEvent.click(saveOnly);
    await waitFor(() => expect(toasts()).toEqual([["ok", "Prescription saved."]]));
    expect(sent).toMatchObject({ id: "rx1", customerId: "c1", refillsAllowed: 2, removeImage: false, lines: [{ productId: "p1", days: 7, qtyBase: 14, dose: 1 }] });
    expect(useAppStore.getState().route.name).toBe("rx");
    expect(calls.some((c) => c.name === "prescription_image")).toBe(false);
  });

  it("a completed prescription is read-only, without save buttons or Mark completed", async () => {
    stubCommands({ get_prescription: () => rx({ status: "completed", dispensed: 3 }), list_doctors: () => [], get_product: () => detailOf(panadol) });
    mount(<PrescriptionEditor id="rx1" />);
    await screen.findByText("Prescription RX-C1-0007");
    expect(screen.getByText("Completed")).toBeTruthy();
    expect(screen.queryByText("Save only")).toBeNull();
    expect(screen.queryByText("Mark completed")).toBeNull();
    expect(screen.queryByLabelText("Add doctor")).toBeNull();
    expect(screen.queryByPlaceholderText("Add medicine by brand or generic")).toBeNull();
    expect((screen.getByLabelText("Dose of Panadol 500mg") as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText("No photo saved.")).toBeTruthy();
  });

  it("a new prescription for a customer: the allergy row blocks both buttons until the line goes", async () => {
    stubCommands({
      get_customer: () => ({ customer: customer({ allergies: "Penicillin" }), ledger: [], recentItems: [], sales: [] }),
      list_doctors: () => [],
      search_products: () => [amoxil],
    });
    mount(<PrescriptionEditor customerId="c1" />);
    await screen.findByText("New prescription", { selector: "h1" });
    expect(screen.getByText("Allergy: Penicillin")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Add medicine by brand or generic"), { target: { value: "amox" } });
    fireEvent.mouseDown(await screen.findByText("Amoxil 500mg"));
    const warning = await screen.findByText("Sara Malik is allergic to Penicillin.");
    expect(warning.closest("td")!.textContent).toContain("Amoxil is marked penicillin. Remove it and contact the prescriber.");
    expect(screen.getByText("Save only").closest("button")!.disabled).toBe(true);
    expect(screen.getByText("Save & dispense").closest("button")!.disabled).toBe(true);
    fireEvent.click(within(warning.closest("td")!).getByText("Remove"));
    expect(screen.getByText("Search above to add each medicine on the slip.")).toBeTruthy();
  });

  it("the stored photo shows, and Remove sends its removal", async () => {
    let sent: Record<string, unknown> = {};
    stubCommands({
      get_prescription: () => rx({ hasImage: true, dispensed: 1 }),
      list_doctors: () => [{ id: "d1", name: "Dr. Imran", specialty: "Medicine", clinic: "City Clinic", registrationNo: "PM-1", phone: null }],
      get_product: () => detailOf(panadol),
      prescription_image: () => "data:image/jpeg;base64,AA==",
      save_prescription: (b) => ((sent = b.input as Record<string, unknown>), "rx1"),
      list_prescriptions: () => [],
    });
    mount(<PrescriptionEditor id="rx1" />);
    const img = (await screen.findByAltText("Prescription slip")) as HTMLImageElement;
    expect(img.src).toBe("data:image/jpeg;base64,AA==");
    expect(screen.getByText("Save & refill")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Doctor"), { target: { value: "d1" } });
    expect(screen.getByText("City Clinic · PM-1")).toBeTruthy();
    fireEvent.click(screen.getByText("Remove"));
    expect(screen.getByText("Add a photo or scan")).toBeTruthy();
    await waitFor(() => expect(screen.getByText("Save only").closest("button")!.disabled).toBe(false));
    fireEvent.click(screen.getByText("Save only"));
    await waitFor(() => expect(sent.removeImage).toBe(true));
    expect([sent.imageData, sent.doctorId]).toEqual([null, "d1"]);
  });

  it("Mark completed closes it; a refusal stays on the page", async () => {
    let refuse = true;
    stubCommands({
      get_prescription: () => rx(),
      list_doctors: () => [],
      get_product: () => detailOf(panadol),
      close_prescription: () => {
        if (refuse) throw { code: "forbidden", message: "You don't have permission to close prescriptions." };
        return null;
      },
      list_prescriptions: () => [],
    });
    useAppStore.setState({ route: { name: "rx-edit", params: { id: "rx1" } } });
    mount(<PrescriptionEditor id="rx1" />);
    fireEvent.click(await screen.findByText("Mark completed"));
    await waitFor(() => expect(toasts()).toEqual([["err", "You don't have permission to close prescriptions."]]));
    expect(useAppStore.getState().route.name).toBe("rx-edit");
    refuse = false;
    fireEvent.click(screen.getByText("Mark completed"));
    await waitFor(() => expect(useAppStore.getState().route.name).toBe("rx"));
    expect(toasts().at(-1)).toEqual(["ok", "Prescription marked as completed."]);
  });

  it("adding a doctor selects the new one", async () => {
    const doctors: { id: string; name: string; specialty: string | null; clinic: string | null; registrationNo: string | null; phone: string | null }[] = [];
    let sent: Record<string, unknown> = {};
    stubCommands({
      list_doctors: () => doctors,
      save_doctor: (b) => {
        sent = b.input as Record<string, unknown>;
        doctors.push({ id: "d9", name: "Dr. Hina Shah", specialty: "ENT", clinic: null, registrationNo: null, phone: null });
        return "d9";
      },
    });
    mount(<PrescriptionEditor />);
    fireEvent.click(await screen.findByLabelText("Add doctor"));
    const name = screen.getByLabelText("Name") as HTMLInputElement;
    expect(name.value).toBe("Dr. ");
    fireEvent.change(name, { target: { value: "Dr. Hina Shah " } });
    fireEvent.change(screen.getByLabelText("Specialty"), { target: { value: "ENT" } });
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect((screen.getByLabelText("Doctor") as HTMLSelectElement).value).toBe("d9"));
    expect(sent).toEqual({ id: null, name: "Dr. Hina Shah", specialty: "ENT", clinic: "", registrationNo: "", phone: "" });
    expect(toasts()).toEqual([["ok", "Dr. Hina Shah  added."]]);
  });
});

describe("PrescriptionsScreen", () => {
  it("lists with status and next date, dispenses from the row and shows the refill empty state", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 2, 10, 12, 0));
    const calls = stubCommands({
      list_prescriptions: (b) =>
        b.filter === "refill"
          ? []
          : [rx({ dispensed: 1, nextDue: "2026-03-12", doctorName: "Dr. Imran", lines: [savedLine({ controlled: true }), savedLine({ id: "l2", frequency: "SOS" })] })],
      get_prescription: () => {
        throw { code: "invalid", message: "Prescription not found." };
      },
    });
    mount(<PrescriptionsScreen />);
    const row = (await screen.findByText("RX-C1-0007")).closest("tr")!;
    expect(within(row).getByText("Dispensed 1×")).toBeTruthy();
    expect(within(row).getByText("Next 12 Mar")).toBeTruthy();
    expect(within(row).getByText("C")).toBeTruthy();
    expect(within(row).getByText("when needed")).toBeTruthy();
    fireEvent.click(within(row).getByText("Refill"));
    await waitFor(() => expect(toasts()).toEqual([["err", "Prescription not found."]]));
    expect(useAppStore.getState().route.name).not.toBe("rx-edit");
    fireEvent.click(screen.getByRole("radio", { name: "Refill due" }));
    await screen.findByText("No refills due");
    expect(calls.filter((c) => c.name === "list_prescriptions").map((c) => c.body)).toEqual([
      { filter: "active", q: "", customerId: null },
      { filter: "refill", q: "", customerId: null },
    ]);
    vi.useRealTimers();
  });
});
