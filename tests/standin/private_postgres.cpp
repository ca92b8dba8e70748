#include "standin/private_postgres.h"

#include <arpa/inet.h>
#include <glob.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tillane::testing {

namespace fs = std::filesystem;

namespace {

std::string pg_bin(const std::string& tool) {
  glob_t g{};
  std::string found;
  if (glob("/usr/lib/postgresql/*/bin", 0, nullptr, &g) == 0) {
    for (size_t i = g.gl_pathc; i-- > 0;) {  // the newest version first
      fs::path p = fs::path(g.gl_pathv[i]) / tool;
      if (access(p.c_str(), X_OK) == 0) {
        found = p.string();
        break;
      }
    }
  }
  globfree(&g);
  return found;
}

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Runs a program to its end (as `user` when given) with its output in `log`.
int run(const std::string& program, const std::vector<std::string>& args, const passwd* user,
        const std::string& log) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (FILE* out = std::fopen(log.c_str(), "a")) {
      dup2(fileno(out), 1);
      dup2(fileno(out), 2);
    }
    if (user) {
      if (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0) _exit(126);
    }
    setenv("LC_ALL", "C", 1);
    if (chdir("/tmp") != 0) _exit(125);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const passwd* server_user() {
  if (geteuid() != 0) return nullptr;
  const passwd* pw = getpwnam("postgres");
  if (!pw) throw std::runtime_error("running as root and there is no postgres user");
  return pw;
}

}  // namespace

std::string PrivatePostgres::missing_tools() {
  for (const char* t : {"initdb", "pg_ctl"})
    if (pg_bin(t).empty()) return std::string(t) + " is not installed (Debian: postgresql-15)";
  if (geteuid() == 0 && !getpwnam("postgres")) return "running as root and there is no postgres user";
  return "";
}

PrivatePostgres::PrivatePostgres() {
  char tmpl[] = "/tmp/tillane-pg-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make a temporary folder");
  dir_ = tmpl;
  const passwd* user = server_user();
  if (user && chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("cannot hand the folder over");
  // tools.log is written by the tools' output, server.log by the server itself.
  std::string data = dir_ + "/data", log = dir_ + "/tools.log", server_log = dir_ + "/server.log";
  try {
    if (run(pg_bin("initdb"), {"-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8", "--no-sync"}, user, log) != 0)
      throw std::runtime_error("initdb failed");
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = free_loopback_port();
      std::string opts = "-p " + std::to_string(port_) + " -k " + dir_ +
                         " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200"
                         " -c shared_buffers=16MB -c dynamic_shared_memory_type=mmap";
      if (run(pg_bin("pg_ctl"), {"-D", data, "-l", server_log, "-o", opts, "-w", "-t", "30", "start"}, user, log) == 0)
        return;
    }
    throw std::runtime_error("the private PostgreSQL server did not start");
  } catch (const std::runtime_error& e) {
    std::string why = e.what();
    std::string detail;
    for (const auto& f : {log, server_log}) {
      if (FILE* in = std::fopen(f.c_str(), "r")) {
        char buf[2048];
        size_t n = std::fread(buf, 1, sizeof buf, in);
        detail.append(buf, n);
        std::fclose(in);
      }
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
    throw std::runtime_error(why + ": " + detail);
  }
}

PrivatePostgres::~PrivatePostgres() {
  try {
    run(pg_bin("pg_ctl"), {"-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, server_user(),
        dir_ + "/server.log");
  } catch (...) {
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string PrivatePostgres::conninfo() const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " user=postgres dbname=postgres connect_timeout=10";
}

}  // namespace tillane::testing
