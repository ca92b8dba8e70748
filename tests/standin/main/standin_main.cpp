// The cloud stand-in as a program for development: serves the cloud protocol
// on 127.0.0.1 over the PostgreSQL database given by a libpq connection text.
//   tillane-cloud-standin --pg "host=127.0.0.1 port=5433 user=postgres" [--port 8787]
//                         [--page-size 400] [--require-confirmation] [--api-key KEY]
//   tillane-cloud-standin --private-postgres [--port 0] …
// --private-postgres runs its own throw-away cluster in a temporary folder
// (for end-to-end tests); it is stopped and removed when the program ends.
#include <csignal>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "standin/cloud_standin.h"
#include "standin/private_postgres.h"

int main(int argc, char** argv) {
  std::string pg;
  bool private_pg = false;
  int port = 8787;
  tillane::standin::StandinOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--pg" && i + 1 < argc) pg = argv[++i];
    else if (a == "--port" && i + 1 < argc) port = std::stoi(argv[++i]);
    else if (a == "--page-size" && i + 1 < argc) options.page_size = std::stoi(argv[++i]);
    else if (a == "--require-confirmation") options.require_confirmation = true;
    else if (a == "--api-key" && i + 1 < argc) options.api_key = argv[++i];
    else if (a == "--private-postgres") private_pg = true;
    else {
      std::fprintf(stderr, "unknown argument: %s\n", a.c_str());
      return 2;
    }
  }
  if (pg.empty() && !private_pg) {
    std::fprintf(stderr, "--pg or --private-postgres is required\n");
    return 2;
  }
  // Blocked before any thread starts, so the signal reaches sigwait below
  // and the service and its cluster stop in order.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  try {
    std::unique_ptr<tillane::testing::PrivatePostgres> cluster;
    if (private_pg) {
      std::string missing = tillane::testing::PrivatePostgres::missing_tools();
      if (!missing.empty()) {
        std::fprintf(stderr, "cloud stand-in: %s\n", missing.c_str());
        return 3;
      }
      cluster = std::make_unique<tillane::testing::PrivatePostgres>();
      pg = cluster->conninfo();
    }
    tillane::standin::CloudStandin standin(pg, options);
    int bound = standin.start(port);
    std::printf("cloud stand-in listening on http://127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    standin.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cloud stand-in: %s\n", e.what());
    return 1;
  }
  return 0;
}
