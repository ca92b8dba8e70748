#include "svc/rx/prescription_save.h"

#include <cmath>

#include "base/dates.h"
#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"
#include "db/numbering.h"
#include "svc/products/attributes.h"
#include "svc/rx/images.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

RxLineInput decode_line(const Json& v) {
  RecordReader r(v, "RxLineInput", {"productId", "dose", "frequency", "days", "qtyBase", "note"});
  RxLineInput l;
  l.product_id = r.text("productId");
  l.dose = r.real("dose");
  l.frequency = r.text("frequency");
  l.days = r.integer("days");
  l.qty_base = r.integer("qtyBase");
  l.note = r.opt_text("note");
  return l;
}

}  // namespace

RxInput decode_rx_input(const Json& v) {
  RecordReader r(v, "RxInput",
                 {"id", "customerId", "doctorId", "dateWritten", "refillsAllowed", "notes", "imageData", "lines", "removeImage"});
  RxInput in;
  in.id = r.opt_text("id");
  in.customer_id = r.text("customerId");
  in.doctor_id = r.opt_text("doctorId");
  in.date_written = r.text("dateWritten");
  in.refills_allowed = r.int_or("refillsAllowed", 0);
  in.notes = r.opt_text("notes");
  in.image_data = r.opt_text("imageData");
  in.remove_image = r.boolean_or("removeImage", false);
  r.required("lines");
  in.lines = r.list("lines", decode_line);
  return in;
}

void check_rx_input(const RxInput& in) {
  if (in.lines.empty()) fail_invalid("Add the medicines on the prescription.");
  if (!text_within(in.notes, kMaxNoteLength)) fail_invalid(too_long("Notes", kMaxNoteLength));
  for (const auto& l : in.lines) {
    if (!text_within(l.frequency, kMaxNameLength)) fail_invalid(too_long("How often", kMaxNameLength));
    if (!text_within(l.note, kMaxNoteLength)) fail_invalid(too_long("A medicine's note", kMaxNoteLength));
  }
  if (!is_date(in.date_written)) fail_invalid("Enter the date the prescription was written.");
}

std::string save_prescription(db::Db& db, const Session& session, const std::string& device_id,
                              const std::filesystem::path& data_dir, const RxInput& in) {
  require_perm(session, Perm::sell, "record prescriptions");
  check_rx_input(in);

  auto patient = db.prepare("SELECT allergies FROM customers WHERE id = ?1");
  patient.bind_all(in.customer_id);
  if (!patient.step()) fail_invalid("Choose the patient.");
  std::optional<std::string> allergies = patient.opt_text(0);

  auto& product = db.cached(
      "SELECT p.name, ph.allergy_class FROM products p LEFT JOIN pharma_products ph ON ph.product_id = p.id "
      "WHERE p.id = ?1");
  for (const auto& l : in.lines) {
    if (l.days <= 0 || l.qty_base <= 0 || !(l.dose > 0))
      fail_invalid("Dose, days and quantity must be more than zero.");
    if (l.qty_base > kMaxQuantity || !(l.dose <= double(kMaxQuantity)))
      fail_invalid("Dose and quantity can't be more than " + std::to_string(kMaxQuantity) + ".");
    product.bind_all(l.product_id);
    if (!product.step()) {
      product.reset();
      throw AppError::no_rows();
    }
    std::string name = product.text(0);
    std::optional<std::string> cls = product.opt_text(1);
    product.reset();
    if (allergies && cls && allergy_matches(*allergies, *cls))
      fail_invalid("The patient is allergic to " + *cls + ". Remove " + name + " and contact the prescriber.");
  }

  std::string id = in.id.value_or(new_id());
  // Decoded, checked and written aside before the transaction; removed on any failure.
  std::optional<StagedPhoto> photo;
  if (in.image_data) photo.emplace(stage_prescription_photo(data_dir, id, *in.image_data));

  db::Tx tx(db);
  std::string now = now_rfc3339();
  std::optional<std::string> old_path;
  if (in.id) {
    old_path = db.opt_text("SELECT image_path FROM prescriptions WHERE id = ?1", id);
    db.run(
        "UPDATE prescriptions SET customer_id = ?2, doctor_id = ?3, date_written = ?4, refills_allowed = ?5, "
        "notes = ?6, updated_at = ?7 WHERE id = ?1",
        id, in.customer_id, trim_opt(in.doctor_id), in.date_written, std::max<int64_t>(in.refills_allowed, 0),
        trim_opt(in.notes), now);
    db.run("DELETE FROM prescription_lines WHERE prescription_id = ?1", id);
  } else {
    std::string number = next_doc_number(db, "RX", "rx");
    db.run(
        "INSERT INTO prescriptions(id, number, customer_id, doctor_id, date_written, refills_allowed, status, notes, "
        "created_by, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'active', ?7, ?8, ?9, ?9)",
        id, number, in.customer_id, trim_opt(in.doctor_id), in.date_written,
        std::max<int64_t>(in.refills_allowed, 0), trim_opt(in.notes), session.user_id, now);
  }
  int64_t sort = 0;
  for (const auto& l : in.lines)
    db.run(
        "INSERT INTO prescription_lines(id, prescription_id, product_id, dose, frequency, days, qty_base, note, sort) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        new_id(), id, l.product_id, l.dose, l.frequency, l.days, l.qty_base, trim_opt(l.note), sort++);
  bool removing = !photo && in.remove_image && old_path;
  if (photo)
    db.run("UPDATE prescriptions SET image_path = ?2 WHERE id = ?1", id, photo->relative());
  else if (removing)
    db.run("UPDATE prescriptions SET image_path = NULL WHERE id = ?1", id);
  write_audit(db, session, device_id, in.id ? "rx_update" : "rx_create", "prescription", id, "Saved prescription");
  tx.commit();

  // The row is saved; the files follow it.
  if (photo) {
    photo->publish();
  } else if (removing) {
    remove_prescription_photo(data_dir, *old_path, id);
  }
  return id;
}

}  // namespace tillane
