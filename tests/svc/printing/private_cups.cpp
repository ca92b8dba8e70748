#include "svc/printing/private_cups.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tillane::testing {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> find_tool(const std::string& name) {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
      size_t colon = p.find(':', start);
      dirs.push_back(p.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  for (const char* d : {"/usr/sbin", "/sbin", "/usr/bin"}) dirs.emplace_back(d);
  for (const auto& d : dirs) {
    if (d.empty()) continue;
    fs::path candidate = fs::path(d) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

std::string tool_path(const std::string& name) {
  auto p = find_tool(name);
  if (!p) throw std::runtime_error(name + " is not installed");
  return *p;
}

// Starts a program with its arguments as given (no shell); the child dies
// with the test process.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const fs::path& output) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    FILE* out = std::fopen(output.c_str(), "a");
    if (out) {
      dup2(fileno(out), 1);
      dup2(fileno(out), 2);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool port_answers(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

int listening_socket(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = 0;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

int free_port() {
  int port = 0;
  int fd = listening_socket(port);
  close(fd);
  return port;
}

void use_cups_server(const std::string& server) {
  setenv("CUPS_SERVER", server.c_str(), 1);
  cupsSetServer(nullptr);  // forget this thread's cached server; read the variable again
}

PortListener::PortListener() {
  fd_ = listening_socket(port_);
  thread_ = std::thread([this] { serve(); });
}

PortListener::~PortListener() {
  {
    std::lock_guard g(mu_);
    stop_ = true;
  }
  shutdown(fd_, SHUT_RDWR);
  thread_.join();
  close(fd_);
}

void PortListener::serve() {
  while (true) {
    pollfd p{fd_, POLLIN, 0};
    int n = poll(&p, 1, 200);
    {
      std::lock_guard g(mu_);
      if (stop_) return;
    }
    if (n <= 0) continue;
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) continue;
    std::string data;
    char buf[4096];
    while (true) {
      ssize_t got = read(c, buf, sizeof buf);
      if (got <= 0) break;
      data.append(buf, static_cast<size_t>(got));
    }
    close(c);
    std::lock_guard g(mu_);
    jobs_.push_back(std::move(data));
    cv_.notify_all();
  }
}

std::optional<std::string> PortListener::next_job(int timeout_ms) {
  std::unique_lock g(mu_);
  if (!cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return !jobs_.empty(); })) return std::nullopt;
  std::string job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

CuttingIppServer::CuttingIppServer() {
  fd_ = listening_socket(port_);
  thread_ = std::thread([this] { serve(); });
}

CuttingIppServer::~CuttingIppServer() {
  {
    std::lock_guard g(mu_);
    stop_ = true;
  }
  shutdown(fd_, SHUT_RDWR);
  thread_.join();
  close(fd_);
}

std::vector<int> CuttingIppServer::operations() {
  std::lock_guard g(mu_);
  return ops_;
}

void CuttingIppServer::serve() {
  while (true) {
    pollfd p{fd_, POLLIN, 0};
    int n = poll(&p, 1, 200);
    {
      std::lock_guard g(mu_);
      if (stop_) return;
    }
    if (n <= 0) continue;
    http_t* http = httpAcceptConnection(fd_, 1);
    if (!http) continue;
    // One connection may carry several requests.
    while (true) {
      char resource[1024];
      if (httpReadRequest(http, resource, sizeof resource) != HTTP_STATE_POST) break;
      http_status_t st;
      while ((st = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
      }
      if (st != HTTP_STATUS_OK) break;
      if (httpGetExpect(http) == HTTP_STATUS_CONTINUE) httpWriteResponse(http, HTTP_STATUS_CONTINUE);
      ipp_t* req = ippNew();
      ipp_state_t is;
      while ((is = ippRead(http, req)) != IPP_STATE_DATA && is != IPP_STATE_ERROR) {
      }
      int op = ippGetOperation(req);
      {
        std::lock_guard g(mu_);
        ops_.push_back(op);
      }
      if (is == IPP_STATE_ERROR || op == IPP_OP_SEND_DOCUMENT) {
        ippDelete(req);
        break;  // drop the connection with the document half read
      }
      ipp_t* resp = ippNewResponse(req);
      ippDelete(req);
      if (op == IPP_OP_GET_PRINTER_ATTRIBUTES) {
        std::string uri = "ipp://127.0.0.1:" + std::to_string(port_) + "/printers/Receipt";
        ippAddString(resp, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr, uri.c_str());
        ippAddString(resp, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "uri-authentication-supported", nullptr, "none");
        ippAddString(resp, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "uri-security-supported", nullptr, "none");
        ippAddString(resp, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, "Receipt");
        ippAddInteger(resp, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
        ippAddBoolean(resp, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
      } else if (op == IPP_OP_CREATE_JOB) {
        ippAddInteger(resp, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 7);
      }
      httpClearFields(http);
      httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
      httpSetLength(http, ippLength(resp));
      httpWriteResponse(http, HTTP_STATUS_OK);
      while ((is = ippWrite(http, resp)) != IPP_STATE_DATA && is != IPP_STATE_ERROR) {
      }
      ippDelete(resp);
    }
    httpClose(http);
  }
}

std::string PrivateCups::missing_tools() {
  for (const char* t : {"cupsd", "lpadmin", "cupsreject", "cupsdisable"})
    if (!find_tool(t)) return std::string(t) + " is not installed (scripts/install-deps.sh installs cups)";
  return "";
}

PrivateCups::PrivateCups() {
  const fs::path root = dir_.path();
  for (const char* sub : {"conf", "spool", "tmp", "cache", "state", "log"}) fs::create_directories(root / sub);
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  port_ = free_port();
  write_file(root / "conf" / "cupsd.conf",
             "LogLevel warn\n"
             "Listen 127.0.0.1:" + std::to_string(port_) + "\n"
             "Browsing No\n"
             "DefaultAuthType None\n"
             "WebInterface No\n"
             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  write_file(root / "conf" / "cups-files.conf",
             "ServerRoot " + (root / "conf").string() + "\n"
             "RequestRoot " + (root / "spool").string() + "\n"
             "TempDir " + (root / "tmp").string() + "\n"
             "CacheDir " + (root / "cache").string() + "\n"
             "StateDir " + (root / "state").string() + "\n"
             "ServerBin /usr/lib/cups\n"
             "DataDir /usr/share/cups\n"
             "ErrorLog " + (root / "log" / "error_log").string() + "\n"
             "AccessLog " + (root / "log" / "access_log").string() + "\n"
             "PageLog " + (root / "log" / "page_log").string() + "\n"
             "FileDevice No\n");
  pid_ = spawn(tool_path("cupsd"),
               {"-f", "-c", (root / "conf" / "cupsd.conf").string(), "-s", (root / "conf" / "cups-files.conf").string()},
               root / "log" / "cupsd.out");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!port_answers(port_)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("cupsd stopped at start: " + read_file(root / "log" / "cupsd.out") +
                               read_file(root / "log" / "error_log"));
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("cupsd did not start listening");
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  use_cups_server(server());
}

PrivateCups::~PrivateCups() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    wait_exit(pid_);
  }
  unsetenv("CUPS_SERVER");
  cupsSetServer(nullptr);
}

std::string PrivateCups::server() const { return "127.0.0.1:" + std::to_string(port_); }

void PrivateCups::add_raw_queue(const std::string& name, int device_port) {
  run_tool("lpadmin", {"-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(device_port)});
}

void PrivateCups::run_tool(const std::string& tool, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-h", server()};
  all.insert(all.end(), args.begin(), args.end());
  fs::path out = dir_.path() / "log" / (tool + ".out");
  int rc = wait_exit(spawn(tool_path(tool), all, out));
  if (rc != 0) throw std::runtime_error(tool + " failed: " + read_file(out));
}

int PrivateCups::job_count(const std::string& queue) {
  cups_job_t* jobs = nullptr;
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  cupsFreeJobs(n, jobs);
  return n;
}

}  // namespace tillane::testing
