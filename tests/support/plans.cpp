#include "support/plans.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>

#include "support/fixture.h"

namespace tillane::testing {

namespace {

std::string one_line(const std::string& sql) {
  std::string out;
  for (char c : sql) {
    if (c == '\n' || c == '\t') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  return out;
}

// The plan as an indented tree, one step a line.
std::string plan_of(db::Db& db, const std::string& sql) {
  auto st = db.prepare("EXPLAIN QUERY PLAN " + sql);
  std::map<int64_t, int> depth;
  std::string out;
  while (st.step()) {
    int d = depth.count(st.i64(1)) ? depth[st.i64(1)] + 1 : 0;
    depth[st.i64(0)] = d;
    out += std::string(2 * static_cast<size_t>(d), ' ') + st.text(3) + "\n";
  }
  return out;
}

}  // namespace

PlanRecorder::PlanRecorder(db::Db& db) : db_(db) {
  sqlite3_trace_v2(db_.raw(), SQLITE_TRACE_STMT, on_statement, this);
}

PlanRecorder::~PlanRecorder() {
  if (tracing_) sqlite3_trace_v2(db_.raw(), 0, nullptr, nullptr);
}

int PlanRecorder::on_statement(unsigned, void* ctx, void* p, void*) {
  auto* self = static_cast<PlanRecorder*>(ctx);
  const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
  if (!text) return 0;
  std::string s(text);
  auto first = s.find_first_not_of(" \n\t");
  if (first == std::string::npos) return 0;
  std::string head = s.substr(first, 4);
  if (head != "SELE" && head != "WITH") return 0;
  if (self->known_.insert(s).second) self->sql_.push_back(s);
  return 0;
}

std::string PlanRecorder::plans() {
  sqlite3_trace_v2(db_.raw(), 0, nullptr, nullptr);
  tracing_ = false;
  std::string out;
  for (const auto& sql : sql_) out += "== " + one_line(sql) + "\n" + plan_of(db_, sql);
  return out;
}

void expect_plans_as_pinned(const std::string& got, const std::string& path, const std::string& what) {
  std::string file = std::string(TILLANE_SOURCE_DIR) + "/" + path;
  if (std::getenv("TILLANE_WRITE_PLANS")) write_file(file, got);
  EXPECT_EQ(got, read_file(file)) << "a " << what << " statement's plan changed; if it is meant to, run this test with "
                                  << "TILLANE_WRITE_PLANS=1 and check the new plans in " << path;
}

}  // namespace tillane::testing
