// The real print path: jobs go through a private cupsd to a raw queue whose
// device is a port this test listens on, and arrive byte for byte.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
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


// Stores bills as the sale posting leaves them, for print_receipt to load.
class StoredBills {
 public:
  explicit StoredBills(ShopFixture& shop) : shop_(shop) {}

  std::string product(const std::string& name, const std::optional<std::string>& strength) {
    std::string id = new_id();
    auto db = shop_.state.lock_db();
    db->run("INSERT INTO products(id, name, base_unit, created_at, updated_at) VALUES (?1, ?2, 'Tablet', ?3, ?3)", id,
            name, now_rfc3339());
    if (strength)
      db->run("INSERT INTO pharma_products(product_id, strength) VALUES (?1, ?2)", id, *strength);
    return id;
  }
  std::string batch(const std::string& product_id, const std::string& no, const std::string& exp) {
    std::string id = new_id();
    auto db = shop_.state.lock_db();
    db->run("INSERT INTO batches(id, product_id, batch_no, exp_date, qty_on_hand, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, 100, ?5, ?5)",
            id, product_id, no, exp, now_rfc3339());
    return id;
  }
  void sale(const std::string& id, const std::string& invoice_no, const std::optional<std::string>& customer_id,
            int64_t subtotal, int64_t total) {
    auto db = shop_.state.lock_db();
    db->run("INSERT INTO sales(id, invoice_no, customer_id, user_id, device_id, subtotal, total, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '2025-03-07T09:05:00.000Z')",
            id, invoice_no, customer_id, shop_.id("cashier"), shop_.state.device_id, subtotal, total);
  }
  std::string line(const std::string& sale_id, const std::string& product_id, const std::string& unit, int64_t qty,
                   int64_t price, int64_t total, int sort) {
    std::string id = new_id();
    auto db = shop_.state.lock_db();
    db->run("INSERT INTO sale_lines(id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, total, sort) "
            "VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, ?7, ?8)",
            id, sale_id, product_id, unit, qty, price, total, sort);
    return id;
  }
  void took(const std::string& line_id, const std::string& batch_id, int64_t qty) {
    auto db = shop_.state.lock_db();
    db->run("INSERT INTO sale_line_batches(sale_line_id, batch_id, qty_base) VALUES (?1, ?2, ?3)", line_id, batch_id,
            qty);
  }
  void paid(const std::string& sale_id, const std::string& method, int64_t amount, std::optional<int64_t> tendered) {
    auto db = shop_.state.lock_db();
    db->run("INSERT INTO sale_payments(id, sale_id, method, amount, tendered) VALUES (?1, ?2, ?3, ?4, ?5)", new_id(),
            sale_id, method, amount, tendered);
  }

 private:
  ShopFixture& shop_;
};

TEST_F(CupsPath, PrintReceiptLoadsTheBillAndSendsItsReceipt) {
  ShopFixture shop;
  StoredBills bills(shop);
  // The plain bill of the golden files, stored.
  std::string para = bills.product("Paracetamol", "500mg");
  std::string calcium = bills.product("Calcium Carbonate with Vitamin D3 Chewable Tablets Orange Flavour", std::nullopt);
  std::string b1 = bills.batch(para, "B-1001", "2027-01-31");
  std::string cs2 = bills.batch(calcium, "CS-2024-0002", "2027-06-30");
  std::string cs1 = bills.batch(calcium, "CS-2024-0001", "2027-01-31");
  bills.sale("sale-1", "C1-00001", std::nullopt, 25550, 25550);
  bills.took(bills.line("sale-1", para, "Strip", 2, 3500, 7000, 0), b1, 2);
  std::string l2 = bills.line("sale-1", calcium, "Bottle", 1, 18550, 18550, 1);
  bills.took(l2, cs2, 1);
  bills.took(l2, cs1, 1);
  bills.paid("sale-1", "cash", 25550, std::nullopt);
  {
    auto db = shop.state.lock_db();
    set_setting(*db, "business.address", "12 Main Boulevard, Gulberg III, Lahore");
    set_setting(*db, "business.phone", "0300 1234567");
    set_setting(*db, "business.license_no", "ABC-99");
    set_setting(*db, "receipt.footer", "Goods once sold can be returned within 7 days with this receipt.");
    set_setting(*db, "printer.receipt", "Receipt");
  }
  shop.sign_in("cashier");

  auto r = shop.call("print_receipt", {{"saleId", "c1-00001"}, {"openDrawer", true}});
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  EXPECT_TRUE(r.value.is_null());
  auto got = receipts->next_job();
  ASSERT_TRUE(got) << "no job reached the printer's port";
  EXPECT_EQ(*got, golden_receipt("plain_bill.48"));

  // By id, at 58 mm, openDrawer left out: the same bill without the pulse.
  {
    auto db = shop.state.lock_db();
    set_setting(*db, "receipt.width", "58");
  }
  r = shop.call("print_receipt", {{"saleId", "sale-1"}});
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  got = receipts->next_job();
  ASSERT_TRUE(got);
  std::string want = golden_receipt("plain_bill.32");
  std::string pulse("\x1b\x70\x00\x19\xfa", 5);
  ASSERT_NE(want.find(pulse), std::string::npos);
  want.erase(want.find(pulse), pulse.size());
  EXPECT_EQ(*got, want);

  r = shop.call("print_receipt", {{"saleId", "C1-99999"}});
  EXPECT_EQ(message_of(r), "No bill found with number C1-99999.");

  {
    auto db = shop.state.lock_db();
    set_setting(*db, "printer.receipt", "NoSuchPrinter");
  }
  r = shop.call("print_receipt", {{"saleId", "C1-00001"}});
  EXPECT_EQ(message_of(r), "Can't reach the printer \"NoSuchPrinter\". Check that it is switched on and connected.");
  EXPECT_EQ(message_of(shop.call("open_cash_drawer")),
            "Can't reach the printer \"NoSuchPrinter\". Check that it is switched on and connected.");
  EXPECT_FALSE(receipts->next_job(300));
}

}  // namespace
}  // namespace tillane::testing
