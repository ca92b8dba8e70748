// The customer and prescription reads on the generated sales shop (a year of
// 200,000 bills), grown to 20,000 customers with opening balances and
// payments, 60,000 prescriptions with their lines and dispensing bills, and
// one customer with 300 bills. Through the command table as the screens call
// them; each benchmark reports the median and the worst call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "bench_support.h"
#include "app/command_table.h"
#include "wiring.h"
#include "catalogue_gen.h"
#include "db/clock.h"
#include "db/connection.h"
#include "db/extra_indexes.h"
#include "svc/setup/permissions.h"
#include "svc/setup/sessions.h"

namespace tillane::bench {
namespace {

constexpr int kCustomers = 20000;
constexpr int kPrescriptions = 60000;

struct CustomerDesk {
  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> state;
  std::string heavy;                    // the customer with 300 bills
  std::vector<std::string> customers;   // a sample
  std::vector<std::string> names;       // parts of names to search for
  std::filesystem::path path;

  CustomerDesk() {
    const BigShop& shop = big_sales_shop();
    path = copy_sales_shop("customers");
    db::Db db = db::Db::open(path);
    db::configure_main_connection(db);
    auto t0 = std::chrono::steady_clock::now();
    grow(db, shop);
    db::ensure_extra_indexes(db);  // as the program does at every open
    std::fprintf(stderr, "grown to %d customers and %d prescriptions in %.1f s\n", kCustomers, kPrescriptions,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    Session owner = load_session(db, shop.sales.owner_id);
    state = std::make_shared<AppState>(shop.sales.device_id, path.parent_path(), path, std::make_shared<SyncWake>(),
                                       std::move(db));
    registry.set(state);
    register_all_commands(table);
    set_session(*state, owner);
  }
  ~CustomerDesk() {
    remove_shop_copy(path);
  }

  void grow(db::Db& db, const BigShop& shop) {
    std::mt19937 rng(13);
    db.exec("BEGIN");
    db.exec("INSERT INTO sync_mute VALUES (1)");
    int64_t have = db.one_i64("SELECT COUNT(*) FROM customers");
    static const char* kFirst[] = {"Ali", "Sana", "Bilal", "Ayesha", "Usman", "Hina", "Imran", "Nadia", "Kashif", "Zara"};
    static const char* kLast[] = {"Khan", "Ahmed", "Malik", "Butt", "Sheikh", "Qureshi", "Raza", "Iqbal"};
    std::string now = now_rfc3339();
    {
      auto st = db.prepare("INSERT INTO customers (id, name, phone, credit_allowed, created_at, updated_at) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
      for (int64_t i = have; i < kCustomers; ++i) {
        std::string name = std::string(kFirst[i % 10]) + " " + kLast[(i / 10) % 8] + " " + std::to_string(i);
        char phone[32];
        std::snprintf(phone, sizeof phone, "03%02d-%07d", int(i % 50), int(i * 7919 % 10000000));
        st.reset();
        st.bind_all(new_id(), name, std::string(phone), i % 4 == 0, now);
        st.run();
      }
    }
    auto ids = db.prepare("SELECT id FROM customers ORDER BY id");
    std::vector<std::string> all;
    while (ids.step()) all.push_back(ids.text(0));
    for (size_t i = 0; i < all.size(); i += 97) customers.push_back(all[i]);
    names = {"ali", "Khan 1", "0312", "sana ahmed", "zz-no-match"};

    // Opening balances and payments: every credit customer has a few rows.
    {
      auto st = db.prepare("INSERT INTO customer_ledger (id, customer_id, kind, amount, ref_type, note, created_at) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      for (size_t i = 0; i < all.size(); i += 4) {
        st.reset();
        st.bind_all(new_id(), all[i], "opening", int64_t(10000 + i), nullptr, "Opening balance", "2024-01-01T00:00:00.000Z");
        st.run();
        for (int k = 0; k < 3; ++k) {
          st.reset();
          st.bind_all(new_id(), all[i], "payment", -int64_t(1000 + k), "cash", "Payment received · cash",
                      "2024-0" + std::to_string(k + 2) + "-01T00:00:00.000Z");
          st.run();
        }
      }
    }

    // One customer with 300 bills and their ledger rows.
    heavy = all[all.size() / 2];
    db.run("UPDATE sales SET customer_id = ?1 WHERE id IN (SELECT id FROM sales WHERE status = 'completed' "
           "ORDER BY id LIMIT 300 OFFSET 1000)",
           heavy);
    db.run("INSERT INTO customer_ledger (id, customer_id, kind, amount, ref_type, ref_id, created_at) "
           "SELECT 'h' || id, ?1, 'sale', total, 'sale', id, created_at FROM sales WHERE customer_id = ?1",
           heavy);

    // Doctors, then prescriptions: a third of them dispensed on a bill of their own customer.
    std::vector<std::string> doctors;
    {
      auto st = db.prepare("INSERT INTO doctors (id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)");
      for (int i = 0; i < 200; ++i) {
        doctors.push_back(new_id());
        st.reset();
        st.bind_all(doctors.back(), "Dr. " + std::string(kLast[i % 8]) + " " + std::to_string(i), now);
        st.run();
      }
    }
    std::vector<std::pair<std::string, std::string>> billed;  // sale id, its customer
    {
      auto st = db.prepare("SELECT id, customer_id FROM sales WHERE customer_id IS NOT NULL AND status = 'completed' "
                           "ORDER BY id LIMIT ?1");
      st.bind_all(kPrescriptions / 3);
      while (st.step()) billed.emplace_back(st.text(0), st.text(1));
    }
    const auto& products = shop.sales.plain_products.empty() ? shop.product_ids : shop.sales.plain_products;
    auto rx = db.prepare("INSERT INTO prescriptions (id, number, customer_id, doctor_id, date_written, refills_allowed, "
                         "status, created_by, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)");
    auto line = db.prepare("INSERT INTO prescription_lines (id, prescription_id, product_id, dose, frequency, days, "
                           "qty_base, sort) VALUES (?1, ?2, ?3, 1, '1+0+1', ?4, ?5, ?6)");
    auto link = db.prepare("UPDATE sales SET prescription_id = ?2 WHERE id = ?1");
    for (int i = 0; i < kPrescriptions; ++i) {
      std::string id = new_id();
      bool dispensed = i % 3 == 0 && size_t(i / 3) < billed.size();
      std::string customer = dispensed ? billed[i / 3].second : all[rng() % all.size()];
      char number[32];
      std::snprintf(number, sizeof number, "RX-C1-%06d", i + 1);
      char date[16];
      std::snprintf(date, sizeof date, "2024-%02d-%02d", 1 + i % 12, 1 + i % 28);
      rx.reset();
      rx.bind_all(id, std::string(number), customer, doctors[i % doctors.size()], std::string(date), int64_t(i % 4),
                  i % 5 == 0 ? "completed" : "active", shop.sales.owner_id, now);
      rx.run();
      for (int k = 0; k <= i % 3; ++k) {
        line.reset();
        line.bind_all(new_id(), id, products[(i + k) % products.size()], int64_t(5 + (i + k) % 30), int64_t(10), k);
        line.run();
      }
      if (dispensed) {
        link.reset();
        link.bind_all(billed[i / 3].first, id);
        link.run();
      }
    }
    db.exec("DELETE FROM sync_mute");
    db.exec("COMMIT");
    db.exec("ANALYZE");
  }

  Json call(const char* name, const Json& args) {
    return call_ok(table, name, args);
  }
};

CustomerDesk& desk() {
  static CustomerDesk d;
  return d;
}


void BM_SearchCustomers(benchmark::State& state) {
  CustomerDesk& d = desk();
  timed(state, [&](size_t i) {
    const std::string& q = i % 6 == 5 ? std::string() : d.names[i % d.names.size()];
    benchmark::DoNotOptimize(d.call("search_customers", {{"q", q}}));
  });
}
BENCHMARK(BM_SearchCustomers)->Unit(benchmark::kMillisecond)->Iterations(200);

// Phone searches compare each stored phone's key with the query's.
void BM_SearchCustomersByPhone(benchmark::State& state) {
  CustomerDesk& d = desk();
  static const char* kPhones[] = {"0312-79", "+92 312 7", "0300 1234567", "923125", "(0349) 9"};
  timed(state, [&](size_t i) { benchmark::DoNotOptimize(d.call("search_customers", {{"q", kPhones[i % 5]}})); });
}
BENCHMARK(BM_SearchCustomersByPhone)->Unit(benchmark::kMillisecond)->Iterations(200);

// A search right after an edit of a customer on the till's connection: the
// index reads back the edited row. Only the search is timed.
void BM_SearchCustomersAfterAnEdit(benchmark::State& state) {
  CustomerDesk& d = desk();
  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string& id = d.customers[i % d.customers.size()];
    d.call("save_customer", {{"input", {{"id", id}, {"name", "Ali Edited " + std::to_string(i)}}}});
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(d.call("search_customers", {{"q", d.names[i % d.names.size()]}}));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++i;
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
}
BENCHMARK(BM_SearchCustomersAfterAnEdit)->Unit(benchmark::kMillisecond)->Iterations(100);

// An edit checks its phone against every other active customer's.
void BM_EditCustomerPhone(benchmark::State& state) {
  CustomerDesk& d = desk();
  timed(state, [&](size_t i) {
    std::string phone = "+92 399 " + std::to_string(1000000 + i);
    benchmark::DoNotOptimize(
        d.call("save_customer", {{"input", {{"id", d.customers[0]}, {"name", "Bench Edit"}, {"phone", phone}}}}));
  });
}
BENCHMARK(BM_EditCustomerPhone)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_GetCustomerWith300Bills(benchmark::State& state) {
  CustomerDesk& d = desk();
  timed(state, [&](size_t) { benchmark::DoNotOptimize(d.call("get_customer", {{"id", d.heavy}})); });
}
BENCHMARK(BM_GetCustomerWith300Bills)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_GetCustomer(benchmark::State& state) {
  CustomerDesk& d = desk();
  timed(state, [&](size_t i) {
    benchmark::DoNotOptimize(d.call("get_customer", {{"id", d.customers[i % d.customers.size()]}}));
  });
}
BENCHMARK(BM_GetCustomer)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_ListCustomers(benchmark::State& state) {
  CustomerDesk& d = desk();
  static const char* kFilters[] = {"all", "balance", "credit", "refill"};
  timed(state, [&](size_t i) { benchmark::DoNotOptimize(d.call("list_customers", {{"filter", kFilters[i % 4]}})); });
}
BENCHMARK(BM_ListCustomers)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_ListPrescriptions(benchmark::State& state) {
  CustomerDesk& d = desk();
  static const char* kFilters[] = {"all", "active", "refill"};
  timed(state, [&](size_t i) {
    Json q = i % 2 ? Json("khan") : Json(nullptr);
    benchmark::DoNotOptimize(d.call("list_prescriptions", {{"filter", kFilters[i % 3]}, {"q", q}}));
  });
}
BENCHMARK(BM_ListPrescriptions)->Unit(benchmark::kMillisecond)->Iterations(60);

// Texts found on few prescriptions or none: every prescription is looked at.
void BM_ListPrescriptionsRareText(benchmark::State& state) {
  CustomerDesk& d = desk();
  static const char* kTexts[] = {"zz-no-match", "RX-C1-0123", "Dr. Raza 13", "ali khan 17"};
  timed(state, [&](size_t i) {
    benchmark::DoNotOptimize(d.call("list_prescriptions", {{"filter", i % 2 ? "active" : "all"}, {"q", kTexts[i % 4]}}));
  });
}
BENCHMARK(BM_ListPrescriptionsRareText)->Unit(benchmark::kMillisecond)->Iterations(60);

// A search right after another program wrote to the file: the people index
// is read again in full (from a warm page cache). Only the search is timed.
void BM_SearchesAfterAnotherProgramsWrite(benchmark::State& state) {
  CustomerDesk& d = desk();
  db::Db other = db::Db::open(d.path);
  db::configure_main_connection(other);
  std::vector<double> customers_ms, rx_ms;
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    other.run("UPDATE customers SET notes = ?2 WHERE id = ?1", d.customers[i % d.customers.size()],
              "note " + std::to_string(i));
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(d.call("search_customers", {{"q", "ali"}}));
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(d.call("list_prescriptions", {{"filter", "all"}, {"q", "khan"}}));
    auto t2 = std::chrono::steady_clock::now();
    customers_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    rx_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    ++i;
  }
  std::sort(customers_ms.begin(), customers_ms.end());
  std::sort(rx_ms.begin(), rx_ms.end());
  state.counters["customers_median_ms"] = customers_ms[customers_ms.size() / 2];
  state.counters["customers_worst_ms"] = customers_ms.back();
  state.counters["rx_median_ms"] = rx_ms[rx_ms.size() / 2];
  state.counters["rx_worst_ms"] = rx_ms.back();
}
BENCHMARK(BM_SearchesAfterAnotherProgramsWrite)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ListPrescriptionsOfACustomer(benchmark::State& state) {
  CustomerDesk& d = desk();
  timed(state, [&](size_t i) {
    benchmark::DoNotOptimize(d.call("list_prescriptions", {{"filter", "active"}, {"customerId", d.customers[i % d.customers.size()]}}));
  });
}
BENCHMARK(BM_ListPrescriptionsOfACustomer)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
}  // namespace tillane::bench
