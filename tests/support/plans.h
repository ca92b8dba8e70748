// Query plans pinned against a file: a recorder notes every SELECT a
// connection runs (each once, in the order first run) and gives their plans
// as indented trees; the result is compared with a file in the tests, which
// TILLANE_WRITE_PLANS=1 writes afresh from what the planner chooses now.
// Used on one connection under its own lock, like the connection itself.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "db/connection.h"

namespace tillane::testing {

class PlanRecorder {
 public:
  // Starts noting the statements `db` runs.
  explicit PlanRecorder(db::Db& db);
  PlanRecorder(const PlanRecorder&) = delete;
  ~PlanRecorder();
  // Stops noting; each statement on one line ("== …") followed by its plan.
  std::string plans();

 private:
  static int on_statement(unsigned, void* ctx, void* p, void*);
  db::Db& db_;
  bool tracing_ = true;
  std::vector<std::string> sql_;
  std::set<std::string> known_;
};

// Compares the plans with the file at `path` from the source folder (or
// writes it, under TILLANE_WRITE_PLANS=1); `what` names the statements.
void expect_plans_as_pinned(const std::string& got, const std::string& path, const std::string& what);

}  // namespace tillane::testing
