// A private PostgreSQL cluster for tests: initdb in a fresh temporary folder,
// the server started with pg_ctl on a free loopback port (as the postgres
// user when the tests run as root, since the server refuses root), stopped
// and removed when the object goes. Used from one test thread.
#pragma once
#include <string>

namespace tillane::testing {

class PrivatePostgres {
 public:
  // Empty when initdb and pg_ctl are installed; otherwise why tests skip.
  static std::string missing_tools();

  PrivatePostgres();  // throws std::runtime_error when the cluster cannot start
  ~PrivatePostgres();
  PrivatePostgres(const PrivatePostgres&) = delete;

  // A libpq connection string for the cluster's postgres database.
  std::string conninfo() const;
  int port() const { return port_; }

 private:
  std::string dir_;
  int port_ = 0;
};

}  // namespace tillane::testing
