// Saving a prescription: the checks (lines, date, patient, doses, allergies),
// then in one transaction the row, its lines, its number, the photo's path
// and the audit entry; the photo file moves into place after COMMIT. The
// caller holds the database mutex.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct RxLineInput {
  std::string product_id;
  double dose = 1;
  std::string frequency;
  int64_t days = 1;
  int64_t qty_base = 1;
  std::optional<std::string> note;
};

struct RxInput {
  std::optional<std::string> id;
  std::string customer_id;
  std::optional<std::string> doctor_id;
  std::string date_written;
  int64_t refills_allowed = 0;
  std::optional<std::string> notes;
  std::optional<std::string> image_data;  // a data URL; none keeps the stored photo
  bool remove_image = false;              // clears the stored photo and deletes its file
  std::vector<RxLineInput> lines;
};

// Reads the `input` record; throws DecodeError on a bad shape.
RxInput decode_rx_input(const Json& v);

// Checks `sell` and the input, writes, and returns the prescription's id.
std::string save_prescription(db::Db& db, const Session& session, const std::string& device_id,
                              const std::filesystem::path& data_dir, const RxInput& in);

// "Add the medicines on the prescription." and the date rule: the checks that
// need no database, for the command to run before it locks the connection.
void check_rx_input(const RxInput& in);

}  // namespace tillane
