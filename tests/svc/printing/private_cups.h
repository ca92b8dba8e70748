// A private CUPS server for tests of the real print path: cupsd started from
// the test with its own configuration, port and spool folders under a
// temporary folder, CUPS_SERVER pointed at it for this process, and raw
// queues whose device is a TCP port the test listens on (PortListener).
// Used from the test thread only.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture.h"

namespace tillane::testing {

// Accepts connections on 127.0.0.1 and keeps what each one sent until it closed.
class PortListener {
 public:
  PortListener();
  ~PortListener();
  int port() const { return port_; }
  // The bytes of the next connection, or none within the timeout.
  std::optional<std::string> next_job(int timeout_ms = 20000);

 private:
  void serve();
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> jobs_;
  bool stop_ = false;
};

class PrivateCups {
 public:
  // Empty when cupsd and lpadmin are installed; otherwise why the tests skip.
  static std::string missing_tools();

  PrivateCups();  // starts cupsd and points CUPS_SERVER at it; throws on failure
  ~PrivateCups();

  std::string server() const;  // "127.0.0.1:PORT"
  // A raw queue that sends each job to socket://127.0.0.1:device_port.
  void add_raw_queue(const std::string& name, int device_port);
  // Runs a CUPS tool (cupsreject, cupsdisable, …) against this server.
  void run_tool(const std::string& tool, const std::vector<std::string>& args);
  // Jobs the server knows of on a queue, pending, held or done.
  int job_count(const std::string& queue);

 private:
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A stand-in print server that answers the printer query and Create-Job, then
// drops the connection in the middle of the job's data, so the job cannot
// arrive whole. It records the IPP operations it received, in order.
class CuttingIppServer {
 public:
  CuttingIppServer();
  ~CuttingIppServer();
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<int> operations();

 private:
  void serve();
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<int> ops_;
  bool stop_ = false;
};

// Points libcups at another server for this thread (for example a closed port).
void use_cups_server(const std::string& server);

// A free TCP port on 127.0.0.1 at the moment of asking.
int free_port();

}  // namespace tillane::testing
