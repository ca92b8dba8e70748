// The cloud stand-in: our own test service for the program's cloud protocol,
// an HTTP server on loopback over a PostgreSQL database. It is as strict as
// the service it stands for: the publishable key, the JSON content type, the
// program version and, with its own list of the tables, every pushed row's
// columns and values are checked. It keeps accounts
// (passwords hashed with Argon2id), businesses, branches and devices, answers
// sign-up and password sign-in, the REST reads the program makes, device
// registration, and the two sync functions. Every pushed row is kept once per
// key with the cursor as a PostgreSQL sequence; pushes of one business are
// serialised, so a pull never skips a change that commits later. A
// transfer's status is decided once, by the first change out of in_transit
// that arrives. It is not
// the hosted service and is used by the tests and for development only.
//
// Thread rules: the HTTP server answers on its own threads, each request on
// a database connection of its own from a small pool; the public methods may
// be called from any thread.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tillane::standin {

inline constexpr const char* kTestApiKey = "test-publishable-key";

struct StandinOptions {
  int page_size = 400;                // changes per pulled page
  bool require_confirmation = false;  // sign-ups wait for confirm_account
  std::string api_key = kTestApiKey;  // the publishable key every request must carry
};

// Reply shapes the protocol allows and the program must take, each on its own
// switch: a registration without prefix or vertical, members the protocol
// does not name, pulled pages and their changes written as arrays, changes
// whose key is null beside their row.
struct ReplyShapes {
  bool no_prefix = false;
  bool no_vertical = false;
  bool unknown_members = false;
  bool array_records = false;
  bool null_keys = false;
};

class CloudStandin {
 public:
  // Connects to the database and creates the service's tables when missing.
  explicit CloudStandin(std::string conninfo, StandinOptions options = {});
  ~CloudStandin();
  CloudStandin(const CloudStandin&) = delete;

  // Starts answering on 127.0.0.1 (port 0: any free port); returns the port.
  // After stop() it may start again, on the same port when asked.
  int start(int port = 0);
  void stop();
  std::string base_url() const;

  // Test hooks.
  void confirm_account(const std::string& email);
  // The next n pushes are stored and committed, and then answered with an
  // error as if the reply had been lost on the way.
  void lose_push_replies(int n) { lost_replies_ = n; }
  // How many rows the service keeps for a business, over all tables.
  long stored_rows(const std::string& table);
  void set_reply_shapes(ReplyShapes shapes);
  ReplyShapes reply_shapes() const;
  // Rows of any shape are stored as they come, as from a faulty computer of
  // the shop; off by default, when every row must fit its table.
  void accept_any_rows(bool on) { any_rows_ = on; }
  // Pull requests answered so far that asked for every row again.
  int full_pulls() const { return full_pulls_.load(); }

  struct Pool;

 private:
  void routes();
  std::string conninfo_;
  StandinOptions options_;
  std::unique_ptr<Pool> pool_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> lost_replies_{0};
  std::atomic<int> full_pulls_{0};
  std::atomic<bool> any_rows_{false};
  mutable std::mutex shapes_mu_;
  ReplyShapes shapes_;
};

}  // namespace tillane::standin
