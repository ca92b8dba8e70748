// AppError: the one error of every command, service and helper.
// Services throw it; only the command table turns it into the {code, message}
// record the interface receives. It is a plain value and safe to copy between threads.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace tillane {

class AppError : public std::exception {
 public:
  enum class Kind { Invalid, NoSession, Forbidden, ApprovalRequired, Db, Io, Json };

  static AppError invalid(std::string message) { return {Kind::Invalid, std::move(message)}; }
  static AppError no_session() { return {Kind::NoSession, ""}; }
  static AppError forbidden(std::string message) { return {Kind::Forbidden, std::move(message)}; }
  static AppError approval_required(std::string message) {
    return {Kind::ApprovalRequired, std::move(message)};
  }
  // The cause's description, without the variant's prefix.
  static AppError db(std::string cause) { return {Kind::Db, std::move(cause)}; }
  static AppError io(std::string cause) { return {Kind::Io, std::move(cause)}; }
  static AppError json(std::string cause) { return {Kind::Json, std::move(cause)}; }
  // "Query returned no rows": a look-up by id that found nothing.
  static AppError no_rows() { return db("Query returned no rows"); }

  Kind kind() const { return kind_; }
  // "invalid", "no_session", "forbidden", "approval_required", "db", "io", "json".
  std::string_view code() const;
  // The text sent to the interface and shown in logs.
  std::string message() const;
  // The carried text (the message, or the cause for Db, Io and Json).
  const std::string& payload() const { return text_; }
  // Variant name and payload, for logs only: Invalid("…"), NoSession.
  std::string debug() const;
  const char* what() const noexcept override;

 private:
  AppError(Kind k, std::string t);
  Kind kind_;
  std::string text_;
  std::string rendered_;
};

// Throws Invalid with the given text; for services that fail a rule.
[[noreturn]] inline void fail_invalid(std::string message) { throw AppError::invalid(std::move(message)); }

}  // namespace tillane
