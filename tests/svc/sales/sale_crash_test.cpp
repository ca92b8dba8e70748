// A till killed in the middle of ringing up bills: a child process sells in a
// loop on a database file and reports each answered bill; it is killed with
// SIGKILL at random moments. After each kill the file is opened again and
// every answered bill must be whole, no bill may be partial, and every
// batch's stock must equal the sum of its movements.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "db/migrations.h"
#include "support/fixture.h"
#include "support/shop.h"
#include "svc/products/ledger.h"
#include "svc/sales/sale_posting.h"
#include "svc/setup/sessions.h"
#include "svc/setup/setup_init.h"

namespace tillane::testing {
namespace {

constexpr int kProducts = 6;

db::Db open_file(const std::filesystem::path& path) {
  db::Db db = db::Db::open(path);
  db::configure_main_connection(db);
  return db;
}

// The shop on file: set-up, six products of two batches each. The owner's id.
std::string build_shop(const std::filesystem::path& path, std::vector<std::string>& products) {
  db::Db db = open_file(path);
  db::run_migrations(db);
  SetupInput in;
  in.vertical = "pharmacy";
  in.business_name = "Crash Pharmacy";
  in.branch_name = "Main";
  in.owner_name = "Sana";
  in.pin = ShopFixture::kOwnerPin;
  Session owner = write_setup(db, "device-crash", in, cached_pin_hash(ShopFixture::kOwnerPin));
  std::string now = now_rfc3339();
  for (int i = 0; i < kProducts; ++i) {
    std::string id = new_id();
    db.run("INSERT INTO products (id, name, base_unit, created_at, updated_at) VALUES (?1, ?2, 'Tablet', ?3, ?3)", id,
           "Item " + std::to_string(i), now);
    db.run("INSERT INTO product_units (id, product_id, name, factor, price) VALUES (?1, ?2, 'Tablet', 1, ?3)",
           new_id(), id, 100 * (i + 1));
    db.run("INSERT INTO product_units (id, product_id, name, factor, price) VALUES (?1, ?2, 'Strip', 10, ?3)",
           new_id(), id, 900 * (i + 1));
    for (const char* no : {"A", "B"}) {
      std::string b = find_or_create_batch(db, id, no, std::nullopt, std::string(no[0] == 'A' ? "2030-01-01" : "2031-01-01"),
                                           1000000, 10.0 + i);
      record_stock_movement(db, id, b, 1000000, "purchase", std::string("purchase"), std::nullopt, 10.0 + i,
                            std::nullopt, std::nullopt, "device-crash");
    }
    products.push_back(id);
  }
  return owner.user_id;
}

// The child: sells until killed, writing "id lines\n" for each answered bill.
[[noreturn]] void ring_up(const std::filesystem::path& path, const std::string& owner,
                          const std::vector<std::string>& products, int out, unsigned seed) {
  try {
    auto state = std::make_shared<AppState>("device-crash", path.parent_path(), path, std::make_shared<SyncWake>(),
                                            open_file(path));
    Session s;
    {
      auto db = state->lock_db();
      s = load_session(*db, owner);
    }
    std::mt19937 rng(seed);
    for (;;) {
      SaleInput in;
      int64_t total = 0;
      int n = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < n; ++i) {
        size_t p = rng() % products.size();
        SaleLineInput l;
        l.product_id = products[p];
        bool strip = rng() % 3 == 0;
        l.unit_name = strip ? "Strip" : "Tablet";
        l.qty = 1 + static_cast<int64_t>(rng() % 3);
        total += l.qty * static_cast<int64_t>(strip ? 900 : 100) * static_cast<int64_t>(p + 1);
        in.lines.push_back(l);
      }
      in.payments.push_back(PaymentInput{"cash", total, std::nullopt, std::nullopt});
      try {
        std::string id;
        {
          auto db = state->lock_db();
          id = complete_sale(*state, *db, s, in).id;
        }
        std::string msg = id + " " + std::to_string(n) + "\n";
        if (write(out, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) _exit(3);
      } catch (const AppError& e) {
        if (e.payload().rfind("STOCK:", 0) != 0) _exit(4);  // only running out of stock is expected
      }
    }
  } catch (...) {
    _exit(5);
  }
}

void check_database(const std::filesystem::path& path, const std::map<std::string, int>& answered) {
  db::Db db = open_file(path);
  for (const auto& [id, lines] : answered) {
    SCOPED_TRACE(id);
    EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM sales WHERE id = ?1", id), 1);
    EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM sale_lines WHERE sale_id = ?1", id), lines);
  }
  // Every stored bill is whole.
  const char* partial = R"sql(
SELECT COUNT(*) FROM sales s
WHERE NOT EXISTS (SELECT 1 FROM sale_lines l WHERE l.sale_id = s.id)
   OR s.total <> (SELECT SUM(l.total) FROM sale_lines l WHERE l.sale_id = s.id) - s.bill_discount + s.rounding
   OR s.total <> (SELECT COALESCE(SUM(p.amount), 0) FROM sale_payments p WHERE p.sale_id = s.id)
   OR (SELECT COALESCE(-SUM(m.qty), 0) FROM stock_movements m WHERE m.ref_type = 'sale' AND m.ref_id = s.id)
      <> (SELECT SUM(l.unit_factor * l.qty) FROM sale_lines l WHERE l.sale_id = s.id)
   OR EXISTS (SELECT 1 FROM sale_lines l WHERE l.sale_id = s.id AND l.unit_factor * l.qty <>
              (SELECT COALESCE(SUM(b.qty_base), 0) FROM sale_line_batches b WHERE b.sale_line_id = l.id)))sql";
  EXPECT_EQ(db.one_i64(partial), 0);
  // Nothing of a bill that was not stored.
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM sale_lines WHERE sale_id NOT IN (SELECT id FROM sales)"), 0);
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM sale_payments WHERE sale_id NOT IN (SELECT id FROM sales)"), 0);
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM stock_movements WHERE ref_type = 'sale' AND ref_id NOT IN "
                       "(SELECT id FROM sales)"),
            0);
  // Stock on hand is the sum of the ledger.
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM batches b WHERE qty_on_hand <> "
                       "(SELECT COALESCE(SUM(qty), 0) FROM stock_movements m WHERE m.batch_id = b.id)"),
            0);
  // The invoice sequence went back with every unfinished bill.
  int64_t bills = db.one_i64("SELECT COUNT(*) FROM sales");
  EXPECT_EQ(db.opt_text("SELECT value FROM settings WHERE key = 'seq.invoice'").value_or("0"), std::to_string(bills));
  EXPECT_EQ(db.one_i64("SELECT COUNT(DISTINCT invoice_no) FROM sales"), bills);
}

TEST(SaleCrash, KilledTillLeavesOnlyWholeBills) {
  TempDir dir;
  std::filesystem::path path = dir.path() / "tillane.db";
  std::vector<std::string> products;
  std::string owner = build_shop(path, products);

  std::mt19937 rng(20250310);
  std::map<std::string, int> answered;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int rounds = 0;
  while (rounds < 4 || std::chrono::steady_clock::now() < end) {
    SCOPED_TRACE(rounds);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      ring_up(path, owner, products, fds[1], static_cast<unsigned>(rng()));
    }
    close(fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 230));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
    std::string text;
    char buf[4096];
    for (ssize_t k; (k = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(k));
    close(fds[0]);
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string rec = text.substr(at, nl - at);
      size_t sp = rec.find(' ');
      answered[rec.substr(0, sp)] = std::stoi(rec.substr(sp + 1));
    }
    check_database(path, answered);
    if (::testing::Test::HasFailure()) break;
    ++rounds;
  }
  EXPECT_FALSE(answered.empty());
}

}  // namespace
}  // namespace tillane::testing
