#include "catalogue_gen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <cstdlib>

#include <unistd.h>

#include "db/clock.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "svc/products/ledger.h"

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
    std::atexit([] {
      if (std::getenv("TILLANE_BENCH_KEEP_DB")) return;  // left for inspection
      std::error_code ec;
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(kept + suffix, ec);
    });
    return s;
  }();
  return shop;
}

}  // namespace tillane::bench
