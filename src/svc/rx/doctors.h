// The register of prescribers: listing and saving a doctor. Saving is one
// upsert statement without an audit entry. The caller holds the database mutex.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct Doctor {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> specialty;
  std::optional<std::string> clinic;
  std::optional<std::string> registration_no;
  std::optional<std::string> phone;
};

// Reads the `input` record; throws DecodeError on a bad shape.
Doctor decode_doctor(const Json& v);
// Invalid "Add the doctor's name." for a blank name; touches no database.
void check_doctor(const Doctor& d);

// Every doctor by name, without regard to case.
std::vector<Doctor> list_doctors(db::Db& db);
// Inserts or updates by id; returns the id (the given one or a new one).
std::string save_doctor(db::Db& db, const Doctor& d);

Json doctors_json(const std::vector<Doctor>& list);

}  // namespace tillane
