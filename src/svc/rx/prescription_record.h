// The Prescription record the interface receives, and its readers: the list,
// one prescription by id or number, closing one, and the set of customers
// with a refill due. Refill figures are worked out on every read from the
// completed sales on each prescription, never stored. The caller holds the
// database mutex for the whole read.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct PrescriptionLine {
  std::string id;
  std::string product_id;
  std::string name;
  std::string base_unit;
  bool controlled = false;
  double dose = 1;
  std::string frequency;
  int64_t days = 1;
  int64_t qty_base = 1;
  std::optional<std::string> note;
};

struct Prescription {
  std::string id;
  std::string number;
  std::string customer_id;
  std::string customer_name;
  std::optional<std::string> customer_allergies;
  std::optional<std::string> doctor_id;
  std::optional<std::string> doctor_name;
  std::optional<std::string> doctor_specialty;
  std::optional<std::string> doctor_clinic;
  std::optional<std::string> doctor_reg;
  std::string date_written;
  std::string status;
  int64_t refills_allowed = 0;
  int64_t dispensed = 0;
  std::optional<std::string> last_dispensed;
  bool refill_due = false;
  std::optional<std::string> next_due;
  bool has_image = false;
  std::optional<std::string> notes;
  std::vector<PrescriptionLine> lines;
};

// One prescription, complete (refill fields and lines), by id or number.
std::optional<Prescription> load_prescription(db::Db& db, const std::string& id_or_number);

// The ids of the customers with at least one active prescription whose refill is due.
std::set<std::string> active_prescriptions(db::Db& db);
// The same for the given customers only; reads only their prescriptions.
std::set<std::string> refill_due_among(db::Db& db, const std::vector<std::string>& customer_ids);
// Whether this one customer has such a prescription; reads only its own.
bool customer_refill_due(db::Db& db, const std::string& customer_id);

// filter "active" or "refill" keeps active ones ("refill" only those due);
// anything else lists every status. At most 500, newest written first. A
// search text of the whole shop's list is answered by the people index
// (svc/rx/people_index.h) where it can; the searched list's ties go by rowid.
std::vector<Prescription> list_prescriptions(db::Db& db, const std::string& filter,
                                             const std::optional<std::string>& q,
                                             const std::optional<std::string>& customer_id);
// Invalid "Prescription not found." when nothing has that id or number.
Prescription get_prescription(db::Db& db, const std::string& id_or_number);
// Marks it completed with its audit entry, in one transaction. The caller has
// checked `sell`. Invalid "Prescription not found." for an unknown id.
void close_prescription(db::Db& db, const Session& session, const std::string& device_id, const std::string& id);

Json prescription_json(const Prescription& p);
Json prescriptions_json(const std::vector<Prescription>& list);

}  // namespace tillane
