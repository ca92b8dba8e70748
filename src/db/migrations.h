// The schema upgrade: applies each frozen schema script that the file's user
// version has not yet seen, one committed transaction per script.
#pragma once
#include <span>
#include <string_view>

#include "db/connection.h"

namespace tillane::db {

inline constexpr int kSchemaVersion = 7;

// The seven scripts, in order (embedded at build time).
std::span<const std::string_view> schema_scripts();

// Brings the file up to version 7; a newer file is left alone. A failed
// script is rolled back and its error thrown as Db; earlier scripts stay.
void run_migrations(Db& db);
// Applies scripts up to and including `version` only (for building old files).
void run_migrations_to(Db& db, int version);

int64_t user_version(Db& db);

}  // namespace tillane::db
