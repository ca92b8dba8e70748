// The real print path: jobs go through a private cupsd to a raw queue whose
// device is a port this test listens on, and arrive byte for byte.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/clock.h"
#include "db/settings.h"
#include "svc/printing/private_cups.h"
#include "svc/printing/receipt_samples.h"
#include "svc/printing/spooler.h"
#include "support/shop.h"

namespace tillane::testing {
namespace {

using namespace std::string_literals;

class CupsPath : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!PrivateCups::missing_tools().empty()) return;
    try {
      cups = new PrivateCups();
      receipts = new PortListener();
      cups->add_raw_queue("Receipt", receipts->port());
      cups->add_raw_queue("Refusing", receipts->port());
      cups->run_tool("cupsreject", {"Refusing"});
      cups->add_raw_queue("Stopped", receipts->port());
      cups->run_tool("cupsdisable", {"Stopped"});
    } catch (const std::exception& e) {
      start_error = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete cups;
    delete receipts;
    cups = nullptr;
    receipts = nullptr;
  }
  void SetUp() override {
    std::string missing = PrivateCups::missing_tools();
    if (!missing.empty()) GTEST_SKIP() << "Skipping the CUPS print path: " << missing;
    if (!start_error.empty()) GTEST_FAIL() << "private cupsd: " << start_error;
    // Each test starts from this process's own server, whatever the last one pointed at.
    use_cups_server(cups->server());
  }

  static PrivateCups* cups;
  static PortListener* receipts;
  static std::string start_error;
};
std::string CupsPath::start_error;
PrivateCups* CupsPath::cups = nullptr;
PortListener* CupsPath::receipts = nullptr;

TEST_F(CupsPath, ReceiptArrivesByteForByte) {
  auto samples = receipt_samples();
  ASSERT_FALSE(samples.empty());
  const auto& s = samples[0];
  std::string bytes = receipt_stream(s.sale, sample_receipt_settings("80"), s.open_drawer);
  system_spooler().spool_raw("Receipt", bytes, "Receipt " + s.sale.invoice_no);
  auto got = receipts->next_job();
  ASSERT_TRUE(got) << "no job reached the printer's port";
  EXPECT_EQ(*got, golden_receipt(s.name + ".48"));
  EXPECT_EQ(cups->job_count("Receipt"), 1);
}

TEST_F(CupsPath, ListsTheServersQueues) {
  auto names = system_spooler().list_printers();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Receipt", "Refusing", "Stopped"}));
}

TEST_F(CupsPath, FailuresGiveTheirThreeTexts) {
  struct Case {
    const char* why;
    std::string printer;
    std::string message;
  } cases[] = {
      {"an unknown queue", "NoSuchPrinter",
       "Can't reach the printer \"NoSuchPrinter\". Check that it is switched on and connected."},
      {"a name no queue can have", "../admin",
       "Can't reach the printer \"../admin\". Check that it is switched on and connected."},
      {"an empty name", "", "Can't reach the printer \"\". Check that it is switched on and connected."},
      {"a queue that rejects jobs", "Refusing",
       "The printer refused the receipt. Check the printer in the system's printer settings."},
      {"a stopped queue", "Stopped",
       "The printer refused the receipt. Check the printer in the system's printer settings."},
  };
  for (const auto& c : cases) {
    try {
      system_spooler().spool_raw(c.printer, "\x1b\x40", "Receipt C1-00001");
      ADD_FAILURE() << c.why << ": no failure";
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::Invalid) << c.why;
      EXPECT_EQ(e.message(), c.message) << c.why;
    }
  }
  // Nothing refused reached the printer, and the server holds no job of them.
  EXPECT_FALSE(receipts->next_job(500));
  EXPECT_EQ(cups->job_count("Refusing"), 0);
  EXPECT_EQ(cups->job_count("Stopped"), 0);
}

TEST_F(CupsPath, AServerThatIsNotThere) {
  use_cups_server("127.0.0.1:" + std::to_string(free_port()));
  EXPECT_TRUE(system_spooler().list_printers().empty());
  try {
    system_spooler().spool_raw("Receipt", "\x1b\x40", "Receipt C1-00001");
    ADD_FAILURE() << "no failure";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "Can't reach the printer \"Receipt\". Check that it is switched on and connected.");
  }
}

// Needs no cupsd: a stand-in server drops the job's data halfway.
TEST(CupsSpooler, AJobCutOffMidwayIsCancelled) {
  CuttingIppServer cutter;
  use_cups_server(cutter.server());
  std::string bytes(64 * 1024, 'x');  // more than one write
  try {
    system_spooler().spool_raw("Receipt", bytes, "Receipt C1-00001");
    ADD_FAILURE() << "no failure";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "The receipt didn't print completely. Check the paper and try again.");
  }
  // After the printer queries: the job, its document, then the job's cancellation.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto has_cancel = [&] {
    auto ops = cutter.operations();
    return std::find(ops.begin(), ops.end(), IPP_OP_CANCEL_JOB) != ops.end();
  };
  while (!has_cancel() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<int> ops = cutter.operations();
  std::erase(ops, IPP_OP_GET_PRINTER_ATTRIBUTES);
  EXPECT_EQ(ops, (std::vector<int>{IPP_OP_CREATE_JOB, IPP_OP_SEND_DOCUMENT, IPP_OP_CANCEL_JOB}));
  unsetenv("CUPS_SERVER");
  cupsSetServer(nullptr);
}

TEST_F(CupsPath, DrawerAndTestSlipThroughTheCommands) {
  ShopFixture shop;
  shop.sign_in("cashier");
  {
    auto db = shop.state.lock_db();
    set_setting(*db, "printer.receipt", "Receipt");
  }
  EXPECT_EQ(code_of(shop.call("open_cash_drawer")), "ok");
  auto drawer = receipts->next_job();
  ASSERT_TRUE(drawer);
  EXPECT_EQ(*drawer, "\x1b\x40\x1b\x70\x00\x19\xfa"s);

  set_clock_for_tests(utc(2025, 3, 7, 9, 5, 0));
  auto r = shop.call("test_print", {{"printer", "Receipt"}});
  set_clock_for_tests(std::nullopt);
  EXPECT_EQ(code_of(r), "ok") << message_of(r);
  auto slip = receipts->next_job();
  ASSERT_TRUE(slip);
  EXPECT_EQ(*slip, "\x1b\x40\x1b\x61\x01\x1b\x45\x01Tillane test print\n\x1b\x45\x00"
                               "07-03-2025 02:05 PM\n"
                               "If you can read this, the receipt printer works.\n\n\n\n\x1d\x56\x42\x00"s);

  auto refused = shop.call("test_print", {{"printer", "Refusing"}});
  EXPECT_EQ(message_of(refused), "The printer refused the receipt. Check the printer in the system's printer settings.");
  EXPECT_EQ(code_of(shop.call("list_printers")), "ok");
}

}  // namespace
}  // namespace tillane::testing
