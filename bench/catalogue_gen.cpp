#include "catalogue_gen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "db/clock.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/settings.h"
#include "svc/products/ledger.h"
#include "svc/setup/pins.h"
#include "svc/setup/setup_init.h"

namespace tillane::bench {

namespace {

const char* kSyllables[] = {"am", "ox", "pa", "na", "dol", "ri", "fen", "cal", "zo", "mi", "ta", "ven", "lor", "sep",
                            "tra", "mo", "xil", "cef", "flu", "con", "pro", "ben", "dex", "lin", "tor", "vas", "nex",
                            "zin", "ro", "bu", "ge", "sta", "clo", "pi", "dra", "mel", "qui", "tri", "ka", "lo"};
const char* kSuffixes[] = {"", "", "", " Forte", " Plus", " DS", " XR", " Syrup", " Cream", " Drops"};
const char* kStrengths[] = {"250mg", "500mg", "125mg/5ml", "1g", "10mg", "20mg", "40mg", "5%", "0.1%", "100mcg"};
const char* kForms[] = {"Tablet", "Capsule", "Syrup", "Injection", "Cream", "Drops", "Sachet"};
const char* kCategories[] = {"Antibiotic", "Analgesic", "Antacid", "Vitamins", "Skin care", "Cough & cold", "Diabetes",
                             "Cardiac", "Baby care", "Personal care", "Grocery", "Clothing", "Surgical", "Eye care"};
const char* kSizes[] = {"S", "M", "L", "XL"};
const char* kColours[] = {"Black", "White", "Blue", "Maroon", "Green"};

std::string word(std::mt19937& rng, int min_syll, int max_syll) {
  std::uniform_int_distribution<int> n(min_syll, max_syll), s(0, std::size(kSyllables) - 1);
  std::string w;
  for (int k = n(rng); k > 0; --k) w += kSyllables[s(rng)];
  w[0] = static_cast<char>(w[0] - 32);
  return w;
}

std::string ean13(int64_t body12) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%012lld", static_cast<long long>(body12));
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (buf[i] - '0') * (i % 2 == 0 ? 1 : 3);
  int check = sum % 10 == 0 ? 0 : 10 - sum % 10;
  return std::string(buf) + static_cast<char>('0' + check);
}

std::string stamp(SysTime t) { return format_utc_rfc3339(t); }

}  // namespace

BigShop generate_big_shop(const std::filesystem::path& path, BigShopSize size) {
  std::filesystem::remove(path);
  BigShop shop;
  shop.db_path = path;
  db::Db db = db::Db::open(path);
  db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA foreign_keys=OFF;");
  db.exec("PRAGMA cache_size=-400000; PRAGMA temp_store=MEMORY;");  // the indexes stay in memory while they grow
  db::run_migrations(db);
  std::mt19937 rng(20250310);
  SysTime now = std::chrono::system_clock::now();
  std::string now_s = stamp(now);
  std::vector<std::string> generics;
  for (int i = 0; i < 400; ++i) generics.push_back(word(rng, 3, 4) + "ine");

  db.exec("BEGIN");
  db.exec("INSERT INTO sync_mute VALUES (1)");  // a generated shop has nothing to upload
  db.run("INSERT INTO suppliers (id, name, created_at, updated_at) VALUES ('sup-1', 'Hilton Pharma', ?1, ?1)", now_s);
  auto prod = db.prepare(
      "INSERT INTO products (id, name, manufacturer, category, barcode, sku, base_unit, default_unit, min_stock, "
      "reorder_level, supplier_id, track_expiry, created_at, updated_at, sold_by_weight, variant_of, attributes) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13, ?14, ?15, ?16)");
  auto unit = db.prepare(
      "INSERT INTO product_units (id, product_id, name, factor, price, wholesale_price, barcode, sort) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  auto pharma = db.prepare(
      "INSERT INTO pharma_products (product_id, generic, strength, dosage_form, rx_required, controlled_schedule, "
      "allergy_class, cold_chain) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0)");
  auto batch = db.prepare(
      "INSERT INTO batches (id, product_id, batch_no, mfg_date, exp_date, cost_per_base, qty_on_hand, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
  auto move = db.prepare(
      "INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, ref_type, ref_id, cost_per_base, note, "
      "user_id, device_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, NULL, NULL, 'bench', ?8)");

  std::uniform_int_distribution<int> pct(0, 99), suffix(0, std::size(kSuffixes) - 1),
      strength(0, std::size(kStrengths) - 1), form(0, std::size(kForms) - 1), cat(0, std::size(kCategories) - 1),
      gen(0, 399), mfr(0, 199), price(500, 250000), days_back(0, 364), exp_days(-60, 1100);
  std::vector<std::string> manufacturers;
  for (int i = 0; i < 200; ++i) manufacturers.push_back(word(rng, 2, 3) + " Pharma");

  std::vector<std::string> ids;
  ids.reserve(size.products);
  int weighed_index = -1;
  for (int i = 0; i < size.products; ++i) {
    std::string id = new_id();
    ids.push_back(id);
    bool clothing = pct(rng) < 8;
    bool weighed = !clothing && pct(rng) < 2;
    std::string name = clothing ? word(rng, 2, 2) + " " + (pct(rng) < 50 ? "Shirt" : "Trouser")
                                : word(rng, 2, 3) + kSuffixes[suffix(rng)];
    std::optional<std::string> attributes;
    if (clothing)
      attributes = std::string("{\"Colour\":\"") + kColours[pct(rng) % 5] + "\",\"Size\":\"" + kSizes[pct(rng) % 4] + "\"}";
    std::optional<std::string> barcode;
    if (pct(rng) < 80) barcode = ean13(890000000000LL + i);
    std::string sku = weighed ? std::to_string(10000 + i % 90000) : "SKU-" + std::to_string(100000 + i);
    if (weighed && weighed_index < 0) weighed_index = i;
    bool tracks = !clothing && !weighed;
    std::string base = weighed ? "g" : clothing ? "Piece" : "Tablet";
    prod.reset();
    prod.bind_all(id, name, manufacturers[mfr(rng)], clothing ? std::string("Clothing") : std::string(kCategories[cat(rng)]),
                  barcode, sku, base, weighed ? std::string("kg") : base, int64_t{pct(rng) < 60 ? 10 * (1 + pct(rng) % 5) : 0},
                  int64_t{20}, std::optional<std::string>(pct(rng) < 30 ? std::optional<std::string>("sup-1") : std::nullopt),
                  tracks, now_s, weighed, std::optional<std::string>(), attributes);
    prod.run();
    int64_t p = price(rng);
    unit.reset();
    unit.bind_all(new_id(), id, base, int64_t{1}, weighed ? p / 1000 + 1 : p / 10 + 1, int64_t{0}, std::optional<std::string>(), int64_t{0});
    unit.run();
    if (weighed) {
      unit.reset();
      unit.bind_all(new_id(), id, std::string("kg"), int64_t{1000}, p, int64_t{0}, std::optional<std::string>(), int64_t{1});
      unit.run();
    } else if (!clothing) {
      std::optional<std::string> pack;
      if (pct(rng) < 30) pack = ean13(800000000000LL + i);
      if (pack && shop.barcodes.size() < 400 && i % 97 == 0) shop.barcodes.push_back(*pack);
      unit.reset();
      unit.bind_all(new_id(), id, std::string("Strip"), int64_t{10}, p, p * 9 / 10, pack, int64_t{1});
      unit.run();
      if (pct(rng) < 40) {
        unit.reset();
        unit.bind_all(new_id(), id, std::string("Box"), int64_t{100}, p * 10, int64_t{0}, std::optional<std::string>(), int64_t{2});
        unit.run();
      }
      if (pct(rng) < 85) {
        int r = pct(rng);
        pharma.reset();
        pharma.bind_all(id, generics[gen(rng)], std::string(kStrengths[strength(rng)]), std::string(kForms[form(rng)]),
                        r < 25, r < 2 ? std::optional<std::string>("Schedule H") : std::nullopt,
                        r > 90 ? std::optional<std::string>("penicillin") : std::nullopt);
        pharma.run();
      }
    }
    if (barcode && shop.barcodes.size() < 800 && i % 131 == 0) shop.barcodes.push_back(*barcode);
    if (i % 500 == 0) {
      shop.product_ids.push_back(id);
      shop.names.push_back(name);
    }
  }
  for (int k = 0; k < 40; ++k) shop.generics.push_back(generics[k * 10]);

  // Batches: spread over the products; each takes its share of the movements.
  std::uniform_int_distribution<int> pick(0, size.products - 1);
  int per_batch = size.movements / size.batches;  // 4
  int64_t moves_written = 0;
  for (int b = 0; b < size.batches; ++b) {
    const std::string& pid = ids[b < size.products ? (b * 7) % size.products : pick(rng)];
    std::string batch_no = "L" + std::to_string(100000 + b);
    std::string bid = batch_uuid_v5(pid, batch_no);
    SysTime made = now - std::chrono::hours(24 * (60 + days_back(rng)));
    std::string exp = local_date(now + std::chrono::hours(24 * exp_days(rng)));
    double cost = price(rng) / 12.0;
    int moves = per_batch + (b < size.movements % size.batches ? 1 : 0);
    int64_t in_qty = 50 + pct(rng) * 5;
    int64_t on_hand = in_qty;
    std::vector<std::pair<int64_t, std::string>> rows;
    rows.emplace_back(in_qty, "purchase");
    bool sold_out = pct(rng) < 12;
    for (int m = 1; m < moves; ++m) {
      int64_t q = -std::min<int64_t>(on_hand, 1 + pct(rng) % 40);
      if (sold_out && m == moves - 1) q = -on_hand;
      if (pct(rng) < 5) q = 1 + pct(rng) % 5;  // a return
      if (q == 0) q = 1;
      on_hand += q;
      rows.emplace_back(q, q < 0 ? "sale" : "sale_return");
    }
    batch.reset();
    batch.bind_all(bid, pid, batch_no, local_date(made - std::chrono::hours(24 * 90)), exp, cost, on_hand, stamp(made));
    batch.run();
    SysTime t = made;
    for (auto& [q, kind] : rows) {
      move.reset();
      move.bind_all(new_id(), pid, bid, q, kind, kind == "purchase" ? std::string("purchase") : std::string("sale"), cost, stamp(t));
      move.run();
      ++moves_written;
      t += std::chrono::hours(1 + pct(rng) % 200);
      if (t > now) t = now - std::chrono::minutes(pct(rng));
    }
  }
  db.exec("DELETE FROM sync_mute");
  db.exec("COMMIT");
  if (weighed_index >= 0) {
    // item code = the weighed product's sku (5 digits), 250 g
    std::string sku = std::to_string(10000 + weighed_index % 90000);
    std::string body = "20" + sku + "00250";
    shop.weighed_label = ean13(std::stoll(body));
  }
  return shop;
}

const BigShop& big_shop() {
  static BigShop shop = [] {
    auto path = std::filesystem::temp_directory_path() / ("tillane-bigshop-" + std::to_string(::getpid()) + ".db");
    auto t0 = std::chrono::steady_clock::now();
    BigShop s = generate_big_shop(path);
    auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "generated big shop in %.1f s at %s\n", secs, path.c_str());
    // The handler runs after the catalogue itself is gone, so it keeps its own copy of the path.
    static const std::string kept = path.string();
    std::atexit([] { remove_shop_copy(kept); });
    return s;
  }();
  return shop;
}

// The year of sales of the sales shop.

namespace {

struct Batch {
  std::string id;
  int64_t on_hand = 0;
  double cost = 0;
  std::string batch_no;
};

struct Item {
  std::string id;
  int64_t price = 0;  // of the base unit
  std::vector<size_t> batches;
};

std::string pad5(int64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%05lld", static_cast<long long>(n));
  return buf;
}

// Version 7 ids from a counter on the generator's clock: ordered, unique and
// much cheaper than the program's generator for millions of rows.
class IdMaker {
 public:
  explicit IdMaker(SysTime start) : ms_(std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count()) {}
  std::string next() {
    unsigned char b[16];
    uint64_t ms = static_cast<uint64_t>(ms_) + (count_ >> 20);
    for (int k = 0; k < 6; ++k) b[k] = static_cast<unsigned char>(ms >> (8 * (5 - k)));
    uint64_t c = count_++;
    b[6] = static_cast<unsigned char>(0x70 | ((c >> 16) & 0x0f));
    b[7] = static_cast<unsigned char>(c >> 8);
    b[8] = static_cast<unsigned char>(0x80 | (c & 0x3f));
    b[9] = static_cast<unsigned char>(c >> 6);
    for (int k = 10; k < 16; ++k) b[k] = static_cast<unsigned char>(salt_ >> (8 * (k - 10)));
    return uuid_text(b);
  }

 private:
  int64_t ms_;
  uint64_t count_ = 0;
  uint64_t salt_ = 0x5a1e5b111d00ULL;
};

}  // namespace

SalesData generate_sales(const std::filesystem::path& path, SalesSize size) {
  SalesData out;
  db::Db db = db::Db::open(path);
  db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA foreign_keys=OFF;");
  db.exec("PRAGMA cache_size=-400000; PRAGMA temp_store=MEMORY;");  // the indexes stay in memory while they grow
  std::mt19937 rng(20250311);
  std::uniform_int_distribution<int> pct(0, 99);
  SysTime now = std::chrono::system_clock::now();
  SysTime year_ago = now - std::chrono::hours(24 * 365);
  IdMaker ids(year_ago);

  SetupInput setup;
  setup.vertical = "pharmacy";
  setup.business_name = "Bench Pharmacy";
  setup.branch_name = "Main";
  setup.owner_name = "Sana";
  setup.pin = "1234";
  out.owner_id = write_setup(db, out.device_id, setup, hash_pin("1234")).user_id;
  auto role = [&](const char* name) { return *db.opt_text("SELECT id FROM roles WHERE name = ?1", name); };
  std::string now_s = now_rfc3339();
  auto add_user = [&](const char* name, const char* role_name, const char* pin) {
    std::string id = new_id();
    db.run("INSERT INTO users (id, name, role_id, pin_hash, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
           id, name, role(role_name), hash_pin(pin), now_s);
    return id;
  };
  out.cashier_id = add_user("Bilal", "Cashier", "2222");
  out.pharmacist_id = add_user("Hina", "Pharmacist", out.pharmacist_pin.c_str());
  std::string prefix = get_setting_or(db, "invoice.prefix", "C1-");

  db.exec("BEGIN");
  db.exec("INSERT INTO sync_mute VALUES (1)");
  // The bills' indexes and change-tracking triggers are dropped while the
  // rows go in and made again at the end from their own definitions: one
  // sort per index instead of a million scattered inserts, and no trigger
  // run per row (the shop has nothing to upload anyway).
  std::vector<std::string> index_sql;
  {
    auto st = db.prepare(R"sql(
SELECT type, name, sql FROM sqlite_master
WHERE sql IS NOT NULL AND tbl_name IN ('sales', 'sale_lines', 'sale_line_batches', 'sale_payments', 'stock_movements',
                                       'customer_ledger', 'sale_returns', 'sale_return_lines', 'customers', 'shifts',
                                       'batches')
  AND ((type = 'index' AND tbl_name <> 'batches') OR (type = 'trigger' AND name LIKE 'sync\_%' ESCAPE '\')))sql");
    std::vector<std::string> drops;
    while (st.step()) {
      drops.push_back("DROP " + st.text(0) + " " + st.text(1));
      index_sql.push_back(st.text(2));
    }
    st = db::Stmt();
    for (const auto& d : drops) db.exec(d);
  }

  // Plain products and one controlled medicine get a large batch of their own.
  {
    auto st = db.prepare(R"sql(
SELECT p.id FROM products p LEFT JOIN pharma_products ph ON ph.product_id = p.id
WHERE p.sold_by_weight = 0 AND p.track_serial = 0 AND p.variant_of IS NULL
  AND COALESCE(ph.rx_required, 0) = 0 AND ph.controlled_schedule IS NULL AND ph.allergy_class IS NULL
  AND EXISTS (SELECT 1 FROM product_units u WHERE u.product_id = p.id AND u.name = 'Tablet')
ORDER BY p.id LIMIT 400)sql");
    while (st.step()) out.plain_products.push_back(st.text(0));
    out.controlled_product = db.opt_text(
                                   "SELECT p.id FROM products p JOIN pharma_products ph ON ph.product_id = p.id "
                                   "WHERE ph.controlled_schedule IS NOT NULL AND EXISTS (SELECT 1 FROM product_units u "
                                   "WHERE u.product_id = p.id AND u.name = 'Tablet') LIMIT 1")
                                 .value_or("");
    std::vector<std::string> big = out.plain_products;
    if (!out.controlled_product.empty()) big.push_back(out.controlled_product);
    for (const auto& pid : big) {
      std::string bid = new_id();
      db.run("INSERT INTO batches (id, product_id, batch_no, exp_date, cost_per_base, qty_on_hand, created_at, "
             "updated_at) VALUES (?1, ?2, 'BENCH', '2035-12-31', 10.0, 1000000, ?3, ?3)",
             bid, pid, format_utc_rfc3339(year_ago));
      db.run("INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, ref_type, cost_per_base, device_id, "
             "created_at) VALUES (?1, ?2, ?3, 1000000, 'purchase', 'purchase', 10.0, 'bench', ?4)",
             new_id(), pid, bid, format_utc_rfc3339(year_ago));
    }
  }

  // Products with their usable batches, read into memory.
  std::vector<Batch> batches;
  std::vector<Item> items;
  {
    std::map<std::string, size_t> index;
    auto st = db.prepare(R"sql(
SELECT b.id, b.product_id, b.qty_on_hand, b.cost_per_base, b.batch_no, u.price
FROM batches b JOIN product_units u ON u.product_id = b.product_id AND u.factor = 1
WHERE b.qty_on_hand > 20 ORDER BY b.product_id)sql");
    while (st.step()) {
      batches.push_back({st.text(0), st.i64(2), st.real(3), st.text(4)});
      std::string pid = st.text(1);
      auto [it, fresh] = index.try_emplace(pid, items.size());
      if (fresh) items.push_back({pid, st.i64(5), {}});
      items[it->second].batches.push_back(batches.size() - 1);
    }
  }

  // Customers, a fifth of them with credit.
  std::vector<std::string> customers;
  {
    auto ins = db.prepare(
        "INSERT INTO customers (id, name, phone, credit_allowed, price_tier, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, 'retail', ?5, ?5)");
    for (int i = 0; i < size.customers; ++i) {
      std::string id = new_id();
      ins.reset();
      ins.bind_all(id, "Customer " + std::to_string(i), "03" + std::to_string(100000000 + i), i % 5 == 0,
                   format_utc_rfc3339(year_ago));
      ins.run();
      customers.push_back(id);
      if (i % 100 == 0) out.customer_ids.push_back(id);
    }
  }

  auto shift_ins = db.prepare(
      "INSERT INTO shifts (id, user_id, device_id, opened_at, opening_cash, closed_at, expected_cash, counted_cash) "
      "VALUES (?1, ?2, 'bench', ?3, 500000, ?4, ?5, ?5)");
  auto sale_ins = db.prepare(R"sql(
INSERT INTO sales (id, invoice_no, customer_id, user_id, shift_id, device_id, status, subtotal, line_discount,
                   bill_discount, rounding, total, cost_total, created_at)
VALUES (?1, ?2, ?3, ?4, ?5, 'bench', 'completed', ?6, ?7, 0, ?8, ?9, ?10, ?11))sql");
  auto line_ins = db.prepare(R"sql(
INSERT INTO sale_lines (id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, discount, total, cost, sort)
VALUES (?1, ?2, ?3, 'Tablet', 1, ?4, ?5, ?6, ?7, ?8, ?9))sql");
  auto lb_ins = db.prepare("INSERT INTO sale_line_batches (sale_line_id, batch_id, qty_base) VALUES (?1, ?2, ?3)");
  auto mov_ins = db.prepare(R"sql(
INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, ref_type, ref_id, cost_per_base, user_id,
                             device_id, created_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'bench', ?10))sql");
  auto pay_ins = db.prepare(
      "INSERT INTO sale_payments (id, sale_id, method, amount, tendered, reference) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  auto ledger_ins = db.prepare(R"sql(
INSERT INTO customer_ledger (id, customer_id, kind, amount, ref_type, ref_id, note, user_id, created_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9))sql");
  auto ret_ins = db.prepare(R"sql(
INSERT INTO sale_returns (id, return_no, sale_id, customer_id, user_id, reason, refund_method, total, created_at)
VALUES (?1, ?2, ?3, ?4, ?5, 'Not needed', ?6, ?7, ?8))sql");
  auto retl_ins = db.prepare(R"sql(
INSERT INTO sale_return_lines (id, return_id, sale_line_id, product_id, batch_id, qty_base, amount)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7))sql");

  // One shift a day for the cashier, 09:00 to 21:00 of the bill times below.
  std::vector<std::string> shift_of_day(366);
  for (int d = 0; d < 366; ++d) {
    SysTime open = year_ago + std::chrono::hours(24 * d);
    bool last = d == 365;
    std::string id = ids.next();
    shift_ins.reset();
    shift_ins.bind_all(id, out.cashier_id, format_utc_rfc3339(open),
                       last ? std::optional<std::string>() : std::optional(format_utc_rfc3339(open + std::chrono::hours(12))),
                       last ? std::optional<int64_t>() : std::optional<int64_t>(500000));
    shift_ins.run();
    shift_of_day[d] = id;
    if (last) out.open_shift_id = id;
    ++out.shifts;
  }

  std::uniform_int_distribution<size_t> item_pick(0, items.size() - 1);
  std::uniform_int_distribution<int> customer_pick(0, static_cast<int>(customers.size()) - 1);
  double span_ms = std::chrono::duration<double, std::milli>(now - year_ago).count() - 60'000;
  int64_t lines_left = size.lines;
  const int64_t mean = std::max(1, size.lines / size.bills);
  int64_t pair_first = 1;
  int64_t return_seq = 0;
  for (int b = 0; b < size.bills; ++b) {
    // Bills in pairs of 2 × the mean lines (1 + 9, 4 + 6, ...); the last bill takes what is left.
    int64_t n = 0;
    if (b + 1 == size.bills)
      n = std::max<int64_t>(1, lines_left);
    else if (b % 2 == 0)
      n = pair_first = 1 + static_cast<int64_t>(rng() % static_cast<unsigned>(2 * mean - 1));
    else
      n = 2 * mean - pair_first;
    SysTime at = year_ago + std::chrono::milliseconds(static_cast<int64_t>(span_ms * (b + 0.5) / size.bills));
    std::string created = format_utc_rfc3339(at);
    int day = std::min<int>(365, static_cast<int>(std::chrono::duration_cast<std::chrono::hours>(at - year_ago).count() / 24));
    std::string sale_id = ids.next();
    std::string invoice = prefix + pad5(b + 1);
    std::optional<std::string> customer;
    bool on_account = false;
    if (pct(rng) < 20) {
      int ci = customer_pick(rng);
      customer = customers[ci];
      on_account = ci % 5 == 0 && pct(rng) < 30;  // customers with credit
    }

    struct Line {
      std::string id, product;
      size_t batch;
      int64_t qty, price, discount;
    };
    std::vector<Line> ls;
    int64_t subtotal = 0, discount = 0;
    double cost = 0;
    for (int64_t k = 0; k < n; ++k) {
      Item& it = items[item_pick(rng)];
      size_t bi = it.batches[rng() % it.batches.size()];
      int64_t q = std::min<int64_t>(1 + rng() % 4, batches[bi].on_hand);
      if (q < 1) q = 1;
      batches[bi].on_hand -= q;
      int64_t gross = it.price * q;
      int64_t disc = pct(rng) < 10 ? gross * 5 / 100 : 0;
      subtotal += gross;
      discount += disc;
      cost += static_cast<double>(q) * batches[bi].cost;
      ls.push_back({ids.next(), it.id, bi, q, it.price, disc});
    }
    int64_t t = subtotal - discount;
    int64_t rounding = (t + 50) / 100 * 100 - t;
    int64_t total = t + rounding;
    sale_ins.reset();
    sale_ins.bind_all(sale_id, invoice, customer, out.cashier_id, shift_of_day[day], subtotal, discount, rounding, total,
                      cost, created);
    sale_ins.run();
    for (size_t k = 0; k < ls.size(); ++k) {
      const Line& l = ls[k];
      line_ins.reset();
      line_ins.bind_all(l.id, sale_id, l.product, l.qty, l.price, l.discount, l.qty * l.price - l.discount,
                        static_cast<double>(l.qty) * batches[l.batch].cost, static_cast<int64_t>(k));
      line_ins.run();
      lb_ins.reset();
      lb_ins.bind_all(l.id, batches[l.batch].id, l.qty);
      lb_ins.run();
      mov_ins.reset();
      mov_ins.bind_all(ids.next(), l.product, batches[l.batch].id, -l.qty, std::string("sale"), std::string("sale"),
                       sale_id, batches[l.batch].cost, out.cashier_id, created);
      mov_ins.run();
    }
    out.lines += static_cast<int64_t>(ls.size());
    lines_left -= static_cast<int64_t>(ls.size());
    auto pay = [&](const char* method, int64_t amount, std::optional<int64_t> tendered) {
      pay_ins.reset();
      pay_ins.bind_all(ids.next(), sale_id, method, amount, tendered,
                       std::string(method) == "card" ? std::optional<std::string>("AUTH" + std::to_string(b)) : std::nullopt);
      pay_ins.run();
    };
    if (on_account) {
      pay("account", total, std::nullopt);
      ledger_ins.reset();
      ledger_ins.bind_all(ids.next(), *customer, std::string("sale"), total, std::string("sale"), sale_id, invoice,
                          out.cashier_id, created);
      ledger_ins.run();
    } else if (pct(rng) < 10 && total > 1000) {
      pay("cash", total / 2, std::optional<int64_t>(total / 2));
      pay("card", total - total / 2, std::nullopt);
    } else if (pct(rng) < 25) {
      pay("card", total, std::nullopt);
    } else {
      pay("cash", total, std::optional<int64_t>((total + 49999) / 50000 * 50000));
    }
    ++out.bills;

    bool returned = b % size.return_every == 7;
    if (returned) {
      // The first line comes back, one unit, into its batch.
      const Line& l = ls.front();
      std::string rid = ids.next();
      int64_t amount = l.price - l.discount / l.qty;
      std::string when = format_utc_rfc3339(at + std::chrono::hours(2));
      ret_ins.reset();
      ret_ins.bind_all(rid, prefix + "R" + std::to_string(1000 + ++return_seq), sale_id, customer, out.cashier_id,
                       std::string(on_account ? "account" : "cash"), amount, when);
      ret_ins.run();
      retl_ins.reset();
      retl_ins.bind_all(ids.next(), rid, l.id, l.product, batches[l.batch].id, int64_t{1}, amount);
      retl_ins.run();
      mov_ins.reset();
      mov_ins.bind_all(ids.next(), l.product, batches[l.batch].id, int64_t{1}, std::string("sale_return"),
                       std::string("return"), rid, batches[l.batch].cost, out.cashier_id, when);
      mov_ins.run();
      batches[l.batch].on_hand += 1;
      if (on_account) {
        ledger_ins.reset();
        ledger_ins.bind_all(ids.next(), *customer, std::string("return"), -amount, std::string("return"), rid,
                            std::optional<std::string>(), out.cashier_id, when);
        ledger_ins.run();
      }
      ++out.returns;
      if (out.returned_sale_ids.size() < 200) out.returned_sale_ids.push_back(sale_id);
    } else if (b % 997 == 0) {
      out.sale_ids.push_back(sale_id);
      out.invoice_nos.push_back(invoice);
    }
  }

  auto upd = db.prepare("UPDATE batches SET qty_on_hand = ?1 WHERE id = ?2");
  for (const Batch& b : batches) {
    upd.reset();
    upd.bind_all(b.on_hand, b.id);
    upd.run();
  }
  set_setting(db, "seq.invoice", std::to_string(size.bills));
  set_setting(db, "seq.return", std::to_string(1000 + return_seq));
  for (const auto& sql : index_sql) db.exec(sql);
  db.exec("DELETE FROM sync_mute");
  db.exec("COMMIT");
  return out;
}

namespace {

// The facts of a kept sales shop, in a file beside it.
std::filesystem::path facts_path(const std::filesystem::path& db) { return db.string() + ".facts.json"; }

void write_sales_facts(const BigShop& s) {
  const SalesData& d = s.sales;
  nlohmann::json j = {{"product_ids", s.product_ids}, {"barcodes", s.barcodes}, {"names", s.names},
                      {"generics", s.generics}, {"weighed_label", s.weighed_label}, {"device_id", d.device_id},
                      {"owner_id", d.owner_id}, {"cashier_id", d.cashier_id}, {"pharmacist_id", d.pharmacist_id},
                      {"sale_ids", d.sale_ids}, {"returned_sale_ids", d.returned_sale_ids},
                      {"invoice_nos", d.invoice_nos}, {"customer_ids", d.customer_ids},
                      {"plain_products", d.plain_products}, {"controlled_product", d.controlled_product},
                      {"open_shift_id", d.open_shift_id}, {"bills", d.bills}, {"lines", d.lines},
                      {"returns", d.returns}, {"shifts", d.shifts}};
  std::FILE* f = std::fopen(facts_path(s.db_path).c_str(), "w");
  if (!f) throw std::runtime_error("can't write " + facts_path(s.db_path).string());
  std::string text = j.dump();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

BigShop read_sales_shop(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(facts_path(path).c_str(), "r");
  if (!f) throw std::runtime_error("a kept shop without its facts: " + facts_path(path).string());
  std::string text;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  auto j = nlohmann::json::parse(text);
  BigShop s;
  SalesData& d = s.sales;
  s.db_path = path;
  j.at("product_ids").get_to(s.product_ids);
  j.at("barcodes").get_to(s.barcodes);
  j.at("names").get_to(s.names);
  j.at("generics").get_to(s.generics);
  j.at("weighed_label").get_to(s.weighed_label);
  j.at("device_id").get_to(d.device_id);
  j.at("owner_id").get_to(d.owner_id);
  j.at("cashier_id").get_to(d.cashier_id);
  j.at("pharmacist_id").get_to(d.pharmacist_id);
  j.at("sale_ids").get_to(d.sale_ids);
  j.at("returned_sale_ids").get_to(d.returned_sale_ids);
  j.at("invoice_nos").get_to(d.invoice_nos);
  j.at("customer_ids").get_to(d.customer_ids);
  j.at("plain_products").get_to(d.plain_products);
  j.at("controlled_product").get_to(d.controlled_product);
  j.at("open_shift_id").get_to(d.open_shift_id);
  j.at("bills").get_to(d.bills);
  j.at("lines").get_to(d.lines);
  j.at("returns").get_to(d.returns);
  j.at("shifts").get_to(d.shifts);
  return s;
}

}  // namespace

const BigShop& big_sales_shop() {
  static BigShop shop = [] {
    // TILLANE_BENCH_SALES_SHOP names a file to generate once and keep, so that
    // two builds can be timed against the same shop in turn.
    const char* reuse = std::getenv("TILLANE_BENCH_SALES_SHOP");
    if (reuse && *reuse && std::filesystem::exists(reuse)) return read_sales_shop(reuse);
    auto path = reuse && *reuse ? std::filesystem::path(reuse)
                                : std::filesystem::temp_directory_path() /
                                      ("tillane-salesshop-" + std::to_string(::getpid()) + ".db");
    auto t0 = std::chrono::steady_clock::now();
    BigShop s = generate_big_shop(path);
    auto t1 = std::chrono::steady_clock::now();
    s.sales = generate_sales(path);
    auto t2 = std::chrono::steady_clock::now();
    std::fprintf(stderr, "generated sales shop: catalogue %.1f s, %lld bills / %lld lines / %lld returns / %lld shifts %.1f s at %s\n",
                 std::chrono::duration<double>(t1 - t0).count(), static_cast<long long>(s.sales.bills),
                 static_cast<long long>(s.sales.lines), static_cast<long long>(s.sales.returns),
                 static_cast<long long>(s.sales.shifts), std::chrono::duration<double>(t2 - t1).count(), path.c_str());
    if (reuse && *reuse) {
      write_sales_facts(s);
      return s;
    }
    static const std::string kept = path.string();
    std::atexit([] { remove_shop_copy(kept); });
    return s;
  }();
  return shop;
}

std::filesystem::path copy_sales_shop(const std::string& what) {
  const BigShop& shop = big_sales_shop();
  auto path = shop.db_path.parent_path() / ("tillane-" + what + "-" + std::to_string(::getpid()) + ".db");
  db::Db src = db::Db::open(shop.db_path);
  src.run("VACUUM INTO ?1", path.string());
  return path;
}

void remove_shop_copy(const std::filesystem::path& path) {
  if (std::getenv("TILLANE_BENCH_KEEP_DB")) return;
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix, ec);
}

}  // namespace tillane::bench
