#include "errors/app_error.h"

#include <nlohmann/json.hpp>

namespace tillane {

AppError::AppError(Kind k, std::string t) : kind_(k), text_(std::move(t)) { rendered_ = message(); }

std::string_view AppError::code() const {
  switch (kind_) {
    case Kind::Invalid: return "invalid";
    case Kind::NoSession: return "no_session";
    case Kind::Forbidden: return "forbidden";
    case Kind::ApprovalRequired: return "approval_required";
    case Kind::Db: return "db";
    case Kind::Io: return "io";
    case Kind::Json: return "json";
  }
  return "invalid";
}

std::string AppError::message() const {
  switch (kind_) {
    case Kind::NoSession: return "Please sign in again.";
    case Kind::Db: return "Database error: " + text_;
    case Kind::Io: return "File error: " + text_;
    case Kind::Json: return "Data error: " + text_;
    default: return text_;
  }
}

std::string AppError::debug() const {
  static constexpr const char* names[] = {"Invalid", "NoSession", "Forbidden", "ApprovalRequired",
                                          "Db",      "Io",        "Json"};
  std::string name = names[static_cast<int>(kind_)];
  if (kind_ == Kind::NoSession) return name;
  return name + "(" + nlohmann::json(text_).dump() + ")";
}

const char* AppError::what() const noexcept { return rendered_.c_str(); }

}  // namespace tillane
