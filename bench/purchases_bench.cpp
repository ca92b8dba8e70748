// Purchasing and transfers on the generated sales shop (100,000 products, a
// year of 200,000 bills), grown to 2,000 suppliers with opening balances,
// 20,000 purchases (orders, received bills with their ledger rows and
// payments, a few cancelled) with about 100,000 lines, one supplier with 500
// ledger rows, and a second branch. Through the command table as the screens
// call them; each benchmark reports the median and the worst call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "app/command_table.h"
#include "wiring.h"
#include "bench_support.h"
#include "catalogue_gen.h"
#include "db/change_queue.h"
#include "db/clock.h"
#include "db/connection.h"
#include "db/extra_indexes.h"
#include "db/settings.h"
#include "svc/setup/permissions.h"
#include "svc/purchases/reorder.h"
#include "svc/setup/sessions.h"
#include "sync/worker.h"

namespace tillane::bench {
namespace {

constexpr int kSuppliers = 2000;
constexpr int kPurchases = 20000;

struct PurchaseDesk {
  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> state;
  std::vector<std::string> suppliers;  // a sample
  std::string heavy;                   // the supplier with 500 ledger rows
  std::string other_branch;
  struct Stocked {
    std::string product_id, batch_id, unit;
    bool tracks = false;
  };
  std::vector<Stocked> stocked;  // plain products with a large batch
  std::filesystem::path path;

  PurchaseDesk() {
    const BigShop& shop = big_sales_shop();
    path = copy_sales_shop("purchases");
    db::Db db = db::Db::open(path);
    db::configure_main_connection(db);
    auto t0 = std::chrono::steady_clock::now();
    grow(db, shop);
    db::ensure_extra_indexes(db);  // as the program does at every open
    std::fprintf(stderr, "grown to %d suppliers and %d purchases in %.1f s\n", kSuppliers, kPurchases,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    Session owner = load_session(db, shop.sales.owner_id);
    state = std::make_shared<AppState>(shop.sales.device_id, path.parent_path(), path, std::make_shared<SyncWake>(),
                                       std::move(db));
    registry.set(state);
    register_all_commands(table);
    set_session(*state, owner);
  }
  ~PurchaseDesk() {
    remove_shop_copy(path);
  }

  void grow(db::Db& db, const BigShop& shop) {
    std::mt19937 rng(17);
    db.exec("BEGIN");
    db.exec("INSERT INTO sync_mute VALUES (1)");
    std::string now = now_rfc3339();
    std::vector<std::string> all;
    {
      auto st = db.prepare("INSERT INTO suppliers (id, name, phone, terms_days, created_at, updated_at) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
      auto open = db.prepare("INSERT INTO supplier_ledger (id, supplier_id, kind, amount, note, created_at) "
                             "VALUES (?1, ?2, 'opening', ?3, 'Opening balance', ?4)");
      for (int i = 0; i < kSuppliers; ++i) {
        all.push_back(new_id());
        st.reset();
        st.bind_all(all.back(), "Supplier " + std::to_string(i) + (i % 3 ? " Pharma" : " Traders"),
                    "042-" + std::to_string(3000000 + i), int64_t(i % 4 * 15), now);
        st.run();
        if (i % 2 == 0) {
          open.reset();
          open.bind_all(new_id(), all.back(), int64_t(50000 + i), "2024-01-01T00:00:00.000Z");
          open.run();
        }
      }
    }
    for (size_t i = 0; i < all.size(); i += 41) suppliers.push_back(all[i]);
    heavy = all[7];

    std::vector<std::pair<std::string, std::string>> products;  // id, a unit name
    {
      auto st = db.prepare("SELECT product_id, name FROM product_units WHERE factor = 1 ORDER BY product_id LIMIT 20000");
      while (st.step()) products.emplace_back(st.text(0), st.text(1));
    }
    auto purchase = db.prepare(
        "INSERT INTO purchases (id, number, supplier_id, supplier_invoice_no, status, order_date, invoice_date, "
        "received_at, subtotal, discount, total, created_by, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, ?9, ?10, ?11, ?11)");
    auto line = db.prepare(
        "INSERT INTO purchase_lines (id, purchase_id, product_id, unit_name, unit_factor, qty_ordered, qty_received, "
        "batch_no, exp_date, unit_cost, total, sort) VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    auto ledger = db.prepare(
        "INSERT INTO supplier_ledger (id, supplier_id, kind, amount, ref_type, ref_id, due_date, note, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    SysTime start = std::chrono::system_clock::now() - std::chrono::hours(24 * 365);
    for (int i = 0; i < kPurchases; ++i) {
      std::string id = new_id();
      // The heavy supplier gets every 80th purchase: 250 bills with a payment each.
      const std::string& supplier = i % 80 == 0 ? heavy : all[rng() % all.size()];
      int kind = static_cast<int>(rng() % 100);
      const char* status = kind < 80 ? "received" : kind < 90 ? "ordered" : kind < 95 ? "draft" : "cancelled";
      bool received = std::string(status) == "received";
      if (i % 80 == 0) {
        status = "received";
        received = true;
      }
      std::string created = format_utc_rfc3339(start + std::chrono::minutes(26 * i));
      std::string date = created.substr(0, 10);
      char number[32];
      std::snprintf(number, sizeof number, received ? "GRN-C1-%05d" : "PO-C1-%05d", i + 1);
      struct Line {
        std::string product_id, unit;
        int64_t qty, cost;
      };
      std::vector<Line> items;
      int64_t total = 0;
      for (int k = 1 + static_cast<int>(rng() % 9); k > 0; --k) {
        const auto& [pid, unit] = products[rng() % products.size()];
        items.push_back({pid, unit, 1 + static_cast<int64_t>(rng() % 50), 100 + static_cast<int64_t>(rng() % 5000)});
        total += items.back().qty * items.back().cost;
      }
      purchase.reset();
      purchase.bind_all(id, std::string(number), supplier,
                        received ? std::optional<std::string>("INV-" + std::to_string(i)) : std::nullopt, status, date,
                        received ? std::optional<std::string>(date) : std::nullopt,
                        received ? std::optional<std::string>(created) : std::nullopt, received ? total : 0,
                        shop.sales.owner_id, created);
      purchase.run();
      for (size_t k = 0; k < items.size(); ++k) {
        const Line& l = items[k];
        line.reset();
        line.bind_all(new_id(), id, l.product_id, l.unit, l.qty, received ? l.qty : 0,
                      received ? std::optional<std::string>("L" + std::to_string(i)) : std::nullopt,
                      received ? std::optional<std::string>("2027-06-30") : std::nullopt, l.cost, l.qty * l.cost,
                      static_cast<int64_t>(k));
        line.run();
      }
      if (received) {
        ledger.reset();
        ledger.bind_all(new_id(), supplier, "bill", total, "purchase", id, date, "Bill INV-" + std::to_string(i),
                        created);
        ledger.run();
        if (i % 80 == 0 || rng() % 2) {
          ledger.reset();
          ledger.bind_all(new_id(), supplier, "payment", -total, "bank", nullptr, nullptr, "Payment · bank", created);
          ledger.run();
        }
      }
    }
    db.run("INSERT INTO settings (key, value) VALUES ('seq.po', ?1), ('seq.grn', ?1) "
           "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
           std::to_string(kPurchases));
    other_branch = new_id();
    db.run("INSERT INTO branches (id, name, created_at, updated_at) VALUES (?1, 'Saddar', ?2, ?2)", other_branch, now);

    auto st = db.prepare(
        "SELECT b.product_id, b.id, u.name, p.track_expiry FROM batches b JOIN products p ON p.id = b.product_id "
        "JOIN product_units u ON u.product_id = p.id AND u.factor = 1 WHERE b.batch_no = 'BENCH' ORDER BY b.id");
    while (st.step()) stocked.push_back({st.text(0), st.text(1), st.text(2), st.i64(3) == 1});
    if (std::getenv("TILLANE_BENCH_PURCHASE_INDEX"))
      db.exec("CREATE INDEX ix_bench_purchase_lines ON purchase_lines(purchase_id);");
    db.exec("DELETE FROM sync_mute");
    db.exec("COMMIT");
    db.exec("ANALYZE");
    std::fprintf(stderr, "heavy supplier ledger rows: %lld, purchase lines: %lld\n",
                 static_cast<long long>(db.one_i64("SELECT COUNT(*) FROM supplier_ledger WHERE supplier_id = ?1", heavy)),
                 static_cast<long long>(db.one_i64("SELECT COUNT(*) FROM purchase_lines")));
  }

  Json call(const char* name, const Json& args) { return call_ok(table, name, args); }
};

PurchaseDesk& desk() {
  static PurchaseDesk d;
  return d;
}

void BM_ReceivePurchase(benchmark::State& state) {
  PurchaseDesk& d = desk();
  const size_t n = static_cast<size_t>(state.range(0));
  static int bill = 0;
  timed(state, [&](size_t i) {
    Json lines = Json::array();
    int b = ++bill;
    for (size_t k = 0; k < n; ++k) {
      const auto& s = d.stocked[(i * n + k) % d.stocked.size()];
      Json l = {{"productId", s.product_id}, {"unitName", s.unit}, {"qty", 10}, {"bonus", 1}, {"unitCost", 1200}};
      if (s.tracks) {
        l["batchNo"] = "R" + std::to_string(b);
        l["expDate"] = "2028-12-31";
      }
      lines.push_back(std::move(l));
    }
    Json input = {{"supplierId", d.suppliers[i % d.suppliers.size()]},
                  {"supplierInvoiceNo", "BENCH-" + std::to_string(b)},
                  {"invoiceDate", "2026-01-15"},
                  {"discountPct", 5},
                  {"paidNow", i % 2 ? Json("cash") : Json(nullptr)},
                  {"lines", std::move(lines)}};
    benchmark::DoNotOptimize(d.call("receive_purchase", {{"input", input}}));
  });
}
BENCHMARK(BM_ReceivePurchase)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(100);

// The list once the connection's copy of levels and stock is read (the
// first call reads it, untimed here; see the next benchmark for that cost).
void BM_ReorderSuggestions(benchmark::State& state) {
  PurchaseDesk& d = desk();
  d.call("reorder_suggestions", Json::object());
  timed(state, [&](size_t) { benchmark::DoNotOptimize(d.call("reorder_suggestions", Json::object())); });
}
BENCHMARK(BM_ReorderSuggestions)->Unit(benchmark::kMillisecond)->Iterations(30);

// The list right after another connection changed a product's level and
// deleted the change queue as another program would (not through the
// upload's log of deleted rows), so the copy can't tell what changed and
// reads everything again; the upload's own deletes are the next benchmark's.
void BM_ReorderSuggestionsAfterAnotherCommit(benchmark::State& state) {
  PurchaseDesk& d = desk();
  db::Db other = db::Db::open(d.path);
  other.exec("PRAGMA busy_timeout=5000;");
  std::string product = *other.opt_text("SELECT id FROM products ORDER BY rowid LIMIT 1");
  timed_after(
      state,
      [&](size_t i) {
        other.run("UPDATE products SET reorder_level = ?1 WHERE id = ?2", static_cast<int64_t>(i + 1) % 50, product);
        other.exec("DELETE FROM sync_changes");
      },
      [&](size_t) { benchmark::DoNotOptimize(d.call("reorder_suggestions", Json::object())); });
}
BENCHMARK(BM_ReorderSuggestionsAfterAnotherCommit)->Unit(benchmark::kMillisecond)->Iterations(15);

// What the upload does once its changes went up: every queue row deleted as
// a pass deletes it, each key's rows up to its newest, the log told.
void delete_uploaded(db::Db& worker) {
  std::vector<std::tuple<std::string, std::string, int64_t>> keys;
  {
    auto st = worker.prepare("SELECT tbl, row_key, MAX(seq) FROM sync_changes GROUP BY tbl, row_key");
    while (st.step()) keys.emplace_back(st.text(0), st.text(1), st.i64(2));
  }
  db::Tx tx(worker);
  auto& del = worker.cached(
      "DELETE FROM sync_changes WHERE tbl = ?1 AND row_key = ?2 AND seq <= ?3 RETURNING seq, tbl, row_key");
  for (const auto& [tbl, key, seq] : keys) {
    del.bind(1, tbl).bind(2, key).bind(3, seq);
    db::delete_changes(worker, del);
  }
  set_setting(worker, "cloud.last_sync", now_rfc3339());
  tx.commit();
}

// The list right after a sale on the command connection whose change rows
// the sync worker's upload then deleted, as a pass does every 15 s on a
// connected computer. Only the list is timed; copy_reads counts the copy's
// full reads meanwhile.
void BM_ReorderSuggestionsAfterUploadedSale(benchmark::State& state) {
  PurchaseDesk& d = desk();
  db::Db worker = sync::open_sync_connection(d.path);
  std::vector<std::pair<const PurchaseDesk::Stocked*, int64_t>> sold;  // with the unit's price
  for (size_t i = 0; i < 50 && i < d.stocked.size(); ++i)
    sold.emplace_back(&d.stocked[i], *worker.opt_i64("SELECT price FROM product_units WHERE product_id = ?1 AND name = ?2",
                                                      d.stocked[i].product_id, d.stocked[i].unit));
  delete_uploaded(worker);
  d.call("reorder_suggestions", Json::object());
  const int64_t reads = reorder_copy_reads();
  timed_after(
      state,
      [&](size_t n) {
        Json lines = Json::array();
        int64_t total = 0;
        for (size_t k = 0; k < 3; ++k) {
          const auto& [s, price] = sold[(n * 3 + k) % sold.size()];
          Json line = {{"productId", s->product_id}, {"unitName", s->unit}, {"qty", 1}};
          if (s->tracks) line["batchId"] = s->batch_id;
          lines.push_back(std::move(line));
          total += price;
        }
        d.call("complete_sale_cmd", cash_sale_input(std::move(lines), total));
        delete_uploaded(worker);
      },
      [&](size_t) { benchmark::DoNotOptimize(d.call("reorder_suggestions", Json::object())); });
  state.counters["copy_reads"] = static_cast<double>(reorder_copy_reads() - reads);
}
BENCHMARK(BM_ReorderSuggestionsAfterUploadedSale)->Unit(benchmark::kMillisecond)->Iterations(15);

// The list right after a sync pass that only wrote its own settings.
void BM_ReorderSuggestionsAfterSyncPass(benchmark::State& state) {
  PurchaseDesk& d = desk();
  db::Db other = db::Db::open(d.path);
  other.exec("PRAGMA busy_timeout=5000;");
  timed_after(
      state, [&](size_t) { set_setting(other, "cloud.last_sync", now_rfc3339()); },
      [&](size_t) { benchmark::DoNotOptimize(d.call("reorder_suggestions", Json::object())); });
}
BENCHMARK(BM_ReorderSuggestionsAfterSyncPass)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ListPurchases(benchmark::State& state) {
  PurchaseDesk& d = desk();
  static const char* kStatus[] = {"all", "orders", "received"};
  static const char* kQuery[] = {"", "supplier 12", "INV-19", "po-c1"};
  timed(state, [&](size_t i) {
    benchmark::DoNotOptimize(d.call("list_purchases", {{"status", kStatus[i % 3]}, {"q", kQuery[(i / 3) % 4]}}));
  });
}
BENCHMARK(BM_ListPurchases)->Unit(benchmark::kMillisecond)->Iterations(24);

void BM_GetSupplierWith500LedgerRows(benchmark::State& state) {
  PurchaseDesk& d = desk();
  timed(state, [&](size_t) { benchmark::DoNotOptimize(d.call("get_supplier", {{"id", d.heavy}})); });
}
BENCHMARK(BM_GetSupplierWith500LedgerRows)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_CreateTransfer(benchmark::State& state) {
  PurchaseDesk& d = desk();
  const size_t n = static_cast<size_t>(state.range(0));
  timed(state, [&](size_t i) {
    Json lines = Json::array();
    for (size_t k = 0; k < n; ++k) {
      const auto& s = d.stocked[(i * n + k) % d.stocked.size()];
      lines.push_back({{"productId", s.product_id}, {"batchId", s.batch_id}, {"qtyBase", 2}});
    }
    Json input = {{"toBranchId", d.other_branch}, {"lines", std::move(lines)}, {"note", "Weekly top-up"}};
    benchmark::DoNotOptimize(d.call("create_transfer_cmd", {{"input", input}}));
  });
}
BENCHMARK(BM_CreateTransfer)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_ListTransfers(benchmark::State& state) {
  PurchaseDesk& d = desk();
  timed(state, [&](size_t) { benchmark::DoNotOptimize(d.call("list_transfers", Json::object())); });
}
BENCHMARK(BM_ListTransfers)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace tillane::bench
